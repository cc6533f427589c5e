/*
 * Answers which folder a list row names, preferring its user-role data over its tooltip.
 */
#include "ui/kit/folder_item.h"

#include <QListWidgetItem>

namespace plx_ui {

QString _folder_of(const QListWidgetItem* item) {
    if (!item) return {};
    const QString data = item->data(Qt::UserRole).toString();
    return data.isEmpty() ? item->toolTip() : data;
}

}  // namespace plx_ui

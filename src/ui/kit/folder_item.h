#pragma once
// The folder a row of a folder list stands for.

#include <QString>

class QListWidgetItem;

namespace plx_ui {

// The item's user-role data as text when set and not empty, else its
// tooltip, else the empty text (also for no item).
QString _folder_of(const QListWidgetItem* item);

}  // namespace plx_ui

/*
 * Hands the tests the source path and the comma-separated layer orders that the build defines as
 * macros.
 */
#include "layering/layering_check.h"

namespace plx_test {

QString source_root() { return QStringLiteral(PLX_SOURCE_DIR); }

QStringList layer_order() { return QString::fromUtf8(PLX_LAYER_ORDER).split(QLatin1Char(',')); }

// Skipping empty parts turns an empty order into an empty list instead of one nameless folder.
QStringList inner_layer_order() { return QString::fromUtf8(PLX_INNER_ORDER).split(QLatin1Char(','), Qt::SkipEmptyParts); }

}  // namespace plx_test

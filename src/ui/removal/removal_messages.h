#pragma once
// Texts and tiles of the removal's boxes: the block naming files skipped
// because they changed since the scan, and the small file tile of the
// confirmation dialogs. GUI thread.

#include "core/models.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QWidget;

namespace plx_ui {

// "{n} skipped (changed since scan):" and the names (capped at 8), then the
// clock-shift line when every shift is one daylight-saving hour.
QString _skipped_block(const QStringList& changed, const std::vector<double>& shifts = {});

inline constexpr int MINI_W = 88;
inline constexpr int MINI_H = 72;

// A file as the tile shows it: its record, the picture its card shows (null
// when none) and how to decode one otherwise (the card thumbnail decoder;
// a null image when it cannot).
struct MiniCard {
    plx_models::PhotoPtr info;
    QPixmap shown;
    std::function<QImage(const QString& path, int width, int height)> decode;
};

// A new tile: the picture (or "?"), the name elided in the middle to 20
// characters, the size, and "set #{n}" when a set number is given.
QFrame* _confirm_mini(const MiniCard& card, std::optional<int> set_no = std::nullopt, QWidget* parent = nullptr);

}  // namespace plx_ui

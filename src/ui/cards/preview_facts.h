#pragma once
// The facts page of the preview: a file's property groups dealt into two
// balanced columns under a header (thumbnail, name, a sub line and status
// chips), a pinned group of what only this program knows (set, similarity
// to the set's reference copy, sharpness rank, a short MD5) and the other
// copies of the set. Beside it the small routines the viewers share: the
// in-app rows, "unchanged since the scan", the label of a fact value, the
// clamp of the info level and the two remembered viewer settings (the
// preview's info level, the compare window's next-set tick).
//
// GUI thread only. Names, labels and values are always shown as plain text.

#include "core/models.h"
#include "ui/results/file_facts.h"

#include <QScrollArea>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace plx_ui {

// ---- Info levels --------------------------------------------------------------------

// The live levels: 0 the picture only, 3 the facts only.
inline constexpr std::array<int, 2> INFO_LEVELS = {0, 3};
// The nearest live level at or above `level` (the highest above them all).
int _clamp_info_level(long long level);

// ---- Shared routines ----------------------------------------------------------------

// True when the file still has the size and modification time (within
// MTIME_TOLERANCE_SECS) of its record; false when either moved; nothing when
// the record knows neither or the file's status cannot be read.
std::optional<bool> _unchanged_since_scan(const QString& path, const plx_models::PhotoInfo& info);

// The label of one fact value: a text with a space wraps (selectable with
// the mouse); any other is one line that elides at its start when it holds
// a path separator, else at its end. Plain text either way.
QLabel* _fact_value_label(const QString& text, QWidget* parent = nullptr);

// The in-app rows of a file: its set, its similarity to the set's reference
// copy and its sharpness rank (sets of two or more), and a short MD5. None
// without a set or a record.
PropertyRows _quobrix_rows(const QString& path, const plx_models::PhotoInfo* info, const plx_models::PhotoSet* group,
                           const std::optional<QString>& md5, std::optional<int> set_no);

// ---- Remembered viewer settings -----------------------------------------------------

// The stored preview level, clamped; 0 when missing or unreadable.
int _remembered_info_level();
// Stores the level unless it is stored already; a failure is logged.
void _remember_info_level(int level);
// The stored next-set tick of the compare window; false when missing.
bool _remembered_cmp_next();
// Stores the tick when its truth differs from what is stored; a failure is logged.
void _remember_cmp_next(bool on);

// ---- The facts panel ----------------------------------------------------------------

class PreviewFacts : public QScrollArea {
public:
    static constexpr int W = 300;          // fixed width below the properties level
    static constexpr int W_FULL = 680;     // least width at the properties level
    static constexpr int HERO_W = 120;
    static constexpr int HERO_H = 84;
    static constexpr int OTHER_COPIES_MAX = 6;

    explicit PreviewFacts(QWidget* parent = nullptr);

    // The key of the photo level's button text for the file: its medium by
    // the scan kind of its extension ("insp_lv_photo" on any doubt).
    static const char* medium_key(const QString& path);

    void set_level(int level);
    int level() const { return level_; }

    // Rebuilds the panel for one file: header, property groups, the pinned
    // in-app group and the other copies of its set.
    void show_photo(const QString& path, const plx_models::PhotoInfo* info, const plx_models::PhotoSet* group,
                    const std::optional<QString>& md5, std::optional<int> set_no,
                    const std::optional<QString>& keeper);

    // Every row of the last show_photo, in group order.
    PropertyRows rows_flat() const { return rows_flat_; }

    // The boxes of the two columns, top to bottom, and the chips shown (tests).
    std::vector<QWidget*> column_boxes(int column) const;
    std::vector<QLabel*> chips() const;

private:
    QWidget* make_header(const QString& path, const plx_models::PhotoInfo* info, const plx_models::PhotoSet* group,
                         std::optional<int> set_no, const std::optional<QString>& keeper);
    QWidget* make_box(const QString& title, const PropertyRows& rows, bool pinned);
    QWidget* make_other_copies(const QString& path, const plx_models::PhotoSet& group);

    int level_ = 0;
    QWidget* host_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QVBoxLayout* columns_[2] = {nullptr, nullptr};
    QWidget* chips_row_ = nullptr;
    PropertyRows rows_flat_;
};

}  // namespace plx_ui

// The preview's facts page and the routines the viewers share.

#include "ui/cards/preview_facts.h"

#include "core/display_format.h"
#include "core/file_identity.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "platform/file_identity.h"
#include "ui/kit/labels.h"
#include "ui/kit/widget_helpers.h"
#include "ui/results/set_classification.h"
#include "ui/services/card_tables.h"
#include "ui/services/setting_reads.h"
#include "ui/services/settings_file.h"
#include "ui/services/settings_values.h"
#include "ui/services/thumb_pixmaps.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace plx_ui {

using plx_models::PhotoInfo;
using plx_models::PhotoSet;

namespace {

const QString DOT_JOIN = QStringLiteral("  \u00B7  ");

// Replaces each "{field}" in the text, where field is passed without its braces: with field "pct"
// and value "97", "{pct} %" becomes "97 %". Text that lacks the placeholder comes back unchanged.
QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

// Compares normalised keys, so two spellings of a path that normalise alike count as one file.
// Both the keeper chip and the list of other copies rely on this to recognise the file on show.
bool same_path(const QString& a, const QString& b) { return plx_const::normpath_key(a) == plx_const::normpath_key(b); }

// The thumbnail of `path` fitted into w × h, or nothing.
std::optional<QPixmap> fitted_thumb(const QString& path, int edge, int w, int h) {
    // A thumbnail is optional on this page, so whatever is thrown while loading or scaling ends
    // here and the caller gets nothing instead of losing the whole page.
    try {
        std::optional<QPixmap> pix = load_thumbnail(path, edge, true);
        if (!pix || pix->isNull()) return std::nullopt;
        // The aspect ratio is kept, so the result may be smaller than the box on one side: 160 ×
        // 120 fitted into 30 × 22 is limited by the height and comes out about 29 × 22.
        return pix->scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (...) {
        PLX_DEBUG("could not load the thumbnail of %1", path);
    }
    return std::nullopt;
}

// A fixed frame with the thumbnail centred in it (empty without one).
QFrame* thumb_frame(const QString& path, QSize frame, int edge, QSize fit, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("StripFrame"));
    // The size is fixed whether or not a picture loads, so the text beside the frame keeps its
    // place when a file has no thumbnail.
    box->setFixedSize(frame);
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* pic = new QLabel(box);
    pic->setAlignment(Qt::AlignCenter);
    if (const auto pix = fitted_thumb(path, edge, fit.width(), fit.height())) pic->setPixmap(*pix);
    lay->addWidget(pic, 0, Qt::AlignCenter);
    return box;
}

QLabel* chip(const char* object_name, const QString& text, QWidget* parent) {
    auto* c = new QLabel(text, parent);
    c->setObjectName(QString::fromLatin1(object_name));
    // Plain text keeps Qt from reading markup into a translated string that happens to contain
    // angle brackets.
    c->setTextFormat(Qt::PlainText);
    return c;
}

}  // namespace

// ---- Info levels --------------------------------------------------------------------

int _clamp_info_level(long long level) {
    // Rounds up to the first level that is not below the request, which needs INFO_LEVELS in
    // ascending order and not empty. With levels 0 and 3, -5 gives 0, 1 gives 3, and 9 passes the
    // loop and gets the last level, 3.
    for (int live : INFO_LEVELS)
        if (level <= live) return live;
    return INFO_LEVELS.back();
}

// ---- Shared routines ----------------------------------------------------------------

std::optional<bool> _unchanged_since_scan(const QString& path, const PhotoInfo& info) {
    // A size of zero or less counts as not recorded, so an empty file is judged by its
    // modification time alone. A time that is zero, negative or not finite is ignored in the same
    // way.
    const bool has_size = info.size > 0;
    const bool has_mtime = std::isfinite(info.mtime) && info.mtime > 0.0;
    // With nothing recorded there is nothing to compare, so the answer stays open and the disk is
    // not asked.
    if (!has_size && !has_mtime) return std::nullopt;
    const auto st = plx_platform::entry_status(path, true);
    // A file whose status cannot be read is reported as unknown, not as changed; the header then
    // shows no chip for it.
    if (!st) return std::nullopt;
    if (has_size && st->size != info.size) return false;
    // Sizes must match exactly, but times may differ by up to and including the tolerance. This
    // test is reached only when the size agreed or was not recorded.
    if (has_mtime && std::abs(st->mtime - info.mtime) > plx_const::MTIME_TOLERANCE_SECS) return false;
    return true;
}

QLabel* _fact_value_label(const QString& text, QWidget* parent) {
    // Text with a space can wrap at words, so it is shown whole over several lines and can be
    // selected. Text without one has no word break to wrap at and is shortened with an ellipsis
    // instead.
    if (text.contains(u' ')) {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    }
    // A path is cut on the left so that its end, the file name, stays visible; other values keep
    // their beginning.
    const bool path_like = text.contains(u'/') || text.contains(u'\\');
    auto* label = new ElideLabel(text, parent, path_like ? Qt::ElideLeft : Qt::ElideRight);
    label->allow_shrink();
    return label;
}

PropertyRows _quobrix_rows(const QString& path, const PhotoInfo* info, const PhotoSet* group,
                           const std::optional<QString>& md5, std::optional<int> set_no) {
    PropertyRows rows;
    // Both the record and its set are needed. Without either, the list is empty even if a checksum
    // was passed, and show_photo then adds no pinned group.
    if (!group || !info) return rows;
    const std::size_t n = group->size();
    // Position, similarity and sharpness only mean something beside other copies, so a set of one
    // file skips them; the checksum row below can still appear.
    if (n > 1) {
        QString set_text = plx_i18n::tr_n("n_copies", qint64(n), {{"n", plx_i18n::group_num(qint64(n))}});
        if (set_no) set_text = QStringLiteral("#%1").arg(*set_no) + DOT_JOIN + set_text;
        rows.emplace_back(plx_i18n::tr("pv_set"), set_text);

        if (const auto best = _best_copy_for_sim(*group))
            if (const auto sim = _similarity_to_best(*info, *best))
                rows.emplace_back(plx_i18n::tr("prop_similarity"), QStringLiteral("%1%").arg(*sim));

        if (info->sharpness) {
            QString sharp = plx_i18n::group_num(*info->sharpness, 0);
            std::vector<double> values;
            for (const auto& m : group->members)
                if (m && m->sharpness) values.push_back(*m->sharpness);
            // A rank needs at least two measured members. With fewer, the row shows the sharpness
            // value alone.
            if (values.size() > 1) {
                std::sort(values.begin(), values.end(), std::greater<>());
                // Equal values share the better rank.
                const auto at = std::find(values.begin(), values.end(), *info->sharpness);
                // The values run from sharpest to softest and the index is made one-based. For 90,
                // 70, 70, 40, a file with 70 is found at index 1 and shows "2 / 4", while the one
                // with 40 shows "4 / 4". The total counts measured members, not all files in the
                // set.
                const auto rank = (at - values.begin()) + 1;
                sharp += DOT_JOIN + plx_i18n::tr("pv_rank") + u' ' + QStringLiteral("%1 / %2").arg(rank).arg(values.size());
            }
            rows.emplace_back(plx_i18n::tr("cmp_sharp"), sharp);
        }
    }
    // Ten characters are shown, so the minimum of twelve means the ellipsis stands for at least
    // two hidden ones and the two ends cannot overlap. "0123456789abcdef" becomes "012345…cdef".
    if (md5 && md5->size() >= 12)
        rows.emplace_back(QStringLiteral("MD5"), md5->left(6) + u'\u2026' + md5->right(4));
    Q_UNUSED(path);
    return rows;
}

// ---- Remembered viewer settings -----------------------------------------------------

int _remembered_info_level() {
    const plx_json::Object cfg = load_config();
    // A value that yields no integer falls back to the default, and the result is clamped, so a
    // stored number outside the live levels still gives a usable one.
    return _clamp_info_level(_int_of(cfg.find(INFO_LEVEL_KEY)).value_or(INFO_LEVEL_DEFAULT));
}

void _remember_info_level(int level) {
    // The whole configuration is loaded afresh, one key is changed and everything is saved again,
    // so the other settings keep the values they have on disk at this moment.
    plx_json::Object cfg = load_config();
    const plx_json::Value* stored = cfg.find(INFO_LEVEL_KEY);
    // The file is not rewritten when it already holds this level, be it stored as 3 or as 3.0. A
    // stored boolean is not taken for a number and gets replaced.
    if (stored && !stored->is_bool()) {
        if (const auto whole = stored->to_int64(); whole && *whole == level) return;
        if (const double* d = stored->if_double(); d && *d == double(level)) return;
    }
    cfg.insert(INFO_LEVEL_KEY.toString(), plx_json::Value(level));
    if (!save_config(cfg)) PLX_DEBUG("could not remember the inspector's density");
}

bool _remembered_cmp_next() {
    const plx_json::Object cfg = load_config();
    const plx_json::Value* stored = cfg.find(CMP_NEXT_KEY);
    // A missing key reads as off.
    return stored && _truth(*stored);
}

void _remember_cmp_next(bool on) {
    plx_json::Object cfg = load_config();
    const plx_json::Value* stored = cfg.find(CMP_NEXT_KEY);
    // A missing key equals off here too, so switching off something that was never stored writes
    // nothing.
    if ((stored && _truth(*stored)) == on) return;
    cfg.insert(CMP_NEXT_KEY.toString(), plx_json::Value(on));
    if (!save_config(cfg)) PLX_DEBUG("could not remember Compare's next-set tick");
}

// ---- The facts panel ----------------------------------------------------------------

PreviewFacts::PreviewFacts(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("PreviewFacts"));
    // The host follows the width of the viewport. With the horizontal bar switched off, the values
    // have to wrap or elide, since nothing can be scrolled sideways into view.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    host_ = new QWidget;
    host_->setObjectName(QStringLiteral("PreviewFactsHost"));
    body_ = new QVBoxLayout(host_);
    body_->setContentsMargins(16, 14, 14, 16);
    body_->setSpacing(0);
    // The scroll area takes ownership of the host here, which is why it was created without a
    // parent. Its layout is already in place, as QScrollArea requires for a widget that is to be
    // shown properly.
    setWidget(host_);
    set_level(0);
}

// Returns the translation key, not the translated word. Kinds other than video, audio and
// document, unknown extensions included, fall through to the photo key.
const char* PreviewFacts::medium_key(const QString& path) {
    const QString kind = plx_const::scan_kind(plx_const::lower_ext(path));
    if (kind == u"videos") return "insp_lv_video";
    if (kind == u"audio") return "insp_lv_audio";
    if (kind == u"documents") return "insp_lv_document";
    return "insp_lv_photo";
}

void PreviewFacts::set_level(int level) {
    level_ = _clamp_info_level(level);
    if (level_ >= 3) {
        setMinimumWidth(W_FULL);
        // The fixed width of the lower level set the maximum as well as the minimum, so the
        // maximum must be lifted again or the panel could not grow after switching up.
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        setFixedWidth(W);
    }
}

std::vector<QWidget*> PreviewFacts::column_boxes(int column) const {
    std::vector<QWidget*> out;
    // The column pointers are null until show_photo has run, so asking earlier gives an empty
    // list, as does a column other than 0 or 1.
    if (column < 0 || column > 1 || !columns_[column]) return out;
    for (int i = 0; i < columns_[column]->count(); ++i)
        if (QWidget* w = columns_[column]->itemAt(i)->widget()) out.push_back(w);
    return out;
}

std::vector<QLabel*> PreviewFacts::chips() const {
    std::vector<QLabel*> out;
    if (!chips_row_) return out;
    for (QLabel* l : chips_row_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) out.push_back(l);
    return out;
}

void PreviewFacts::show_photo(const QString& path, const PhotoInfo* info, const PhotoSet* group,
                              const std::optional<QString>& md5, std::optional<int> set_no,
                              const std::optional<QString>& keeper) {
    _clear_layout(body_);
    // These pointed into the page just cleared. They are reset before anything is built so that
    // column_boxes and chips cannot reach into the old widgets.
    columns_[0] = columns_[1] = nullptr;
    chips_row_ = nullptr;
    rows_flat_.clear();

    PropertyGroups groups = _grouped_properties(path, info, PROP_GROUPS_FULL, DETAIL_FULL);
    // The title is kept because it doubles as the mark by which the dealing loop below recognises
    // the pinned group.
    const QString pinned_title = plx_i18n::tr("pv_in_quobrix");
    if (PropertyRows own = _quobrix_rows(path, info, group, md5, set_no); !own.empty())
        groups.emplace_back(pinned_title, std::move(own));
    for (const auto& [title, rows] : groups)
        for (const PropertyRow& row : rows) rows_flat_.push_back(row);

    body_->addWidget(make_header(path, info, group, set_no, keeper));
    auto* divider = new QFrame(host_);
    divider->setObjectName(QStringLiteral("Divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    body_->addWidget(divider);
    body_->addSpacing(10);

    // One widget for both columns, so the next fill deletes every box with it.
    auto* columns = new QWidget(host_);
    auto* cols = new QHBoxLayout(columns);
    cols->setContentsMargins(0, 0, 0, 0);
    cols->setSpacing(22);
    // The loop variable is a reference to the member pointer, so the assignment fills columns_
    // itself. Equal stretch factors share the width evenly.
    for (auto*& column : columns_) {
        column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(11);
        cols->addLayout(column, 1);
    }
    body_->addWidget(columns);

    // Deal the boxes tallest first into the column that is shorter so far.
    struct Listed {
        QWidget* box;
        int height;
        std::size_t order;
    };
    std::vector<Listed> listed;
    QWidget* pinned = nullptr;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const bool is_pinned = groups[i].first == pinned_title;
        QWidget* box = make_box(groups[i].first, groups[i].second, is_pinned);
        if (is_pinned) pinned = box;
        else listed.push_back({box, box->sizeHint().height(), i});
    }
    // A stable sort keeps groups of equal height in their original order, so the same facts give
    // the same page each time.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.height > b.height; });
    int running[2] = {0, 0};
    for (const Listed& l : listed) {
        // A tie goes left. Heights 100, 80, 60, 50 are dealt left, right, right, left, which ends
        // at 150 and 140.
        const int side = running[0] <= running[1] ? 0 : 1;
        columns_[side]->addWidget(l.box);
        running[side] += l.height;
    }
    // The pinned group stays out of the dealing and goes below the left column's boxes, so its
    // place does not depend on how tall the others are.
    if (pinned) columns_[0]->addWidget(pinned);
    if (group)
        if (QWidget* others = make_other_copies(path, *group))
            columns_[running[0] <= running[1] ? 0 : 1]->addWidget(others);
    // The stretch takes up the spare height, which keeps the boxes of the shorter column together
    // at the top instead of spreading them out.
    for (auto* column : columns_) column->addStretch(1);

    auto* note = new QLabel(plx_i18n::tr("prop_empty_left_out"), host_);
    note->setObjectName(QStringLiteral("ConfirmSub"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    body_->addSpacing(12);
    body_->addWidget(note);
    body_->addStretch(1);
}

QWidget* PreviewFacts::make_header(const QString& path, const PhotoInfo* info, const PhotoSet* group,
                                   std::optional<int> set_no, const std::optional<QString>& keeper) {
    auto* head = new QWidget(host_);
    auto* row = new QHBoxLayout(head);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(12);
    // The picture is fitted 6 pixels smaller than its frame each way, leaving a margin of at least
    // 3 pixels on each side.
    row->addWidget(thumb_frame(path, {HERO_W, HERO_H}, 160, {HERO_W - 6, HERO_H - 6}, head), 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(3);
    auto* name = new ElideLabel(plx_const::base_name(path), head);
    name->setObjectName(QStringLiteral("DialogTitle"));
    name->allow_shrink();
    text->addWidget(name);

    QStringList parts;
    // Drops the leading dot and shows the extension in capitals, so ".jpg" reads "JPG". A name
    // without an extension gives an empty part, which is removed before joining.
    parts << plx_const::lower_ext(path).mid(1).toUpper();
    const qint64 size = info ? info->size : 0;
    if (size != 0) parts << plx_const::human_size(size);
    if (info && info->width > 0 && info->height > 0)
        parts << QStringLiteral("%1 \u00D7 %2").arg(info->width).arg(info->height);
    parts << plx_const::folder_part(path);
    // Empty parts would otherwise leave two separators in a row.
    parts.removeAll(QString());
    QLabel* sub = _fact_value_label(parts.join(DOT_JOIN), head);
    sub->setObjectName(QStringLiteral("MiniLabel"));
    text->addWidget(sub);

    chips_row_ = new QWidget(head);
    auto* chips = new QHBoxLayout(chips_row_);
    chips->setContentsMargins(0, 2, 0, 0);
    chips->setSpacing(6);
    if (keeper && same_path(*keeper, path)) chips->addWidget(chip("KeepBadge", plx_i18n::tr("badge_keep"), chips_row_));
    // Without a set the count is 0, so the tests for n > 1 below also guard each use of *group.
    const std::size_t n = group ? group->size() : 0;
    if (set_no && n > 1) {
        const char* key = plx_models::is_circumstance_group(*group) ? "cmp_set_no_photos" : "cmp_set_no";
        const QString t = plx_i18n::tr_n(key, qint64(n),
                                         {{"s", plx_i18n::group_num(*set_no)}, {"n", plx_i18n::group_num(qint64(n))}});
        chips->addWidget(chip("SimBadge", t, chips_row_));
    }
    if (info && n > 1)
        if (const auto best = _best_copy_for_sim(*group))
            if (const auto sim = _similarity_to_best(*info, *best))
                chips->addWidget(chip("SimBadge", fill(plx_i18n::tr("cmp_match_pct"), u"pct", QString::number(*sim)),
                                      chips_row_));
    if (info)
        if (const auto same = _unchanged_since_scan(path, *info))
            chips->addWidget(chip("SimBadge", plx_i18n::tr(*same ? "insp_unchanged" : "insp_changed"), chips_row_));
    chips->addStretch(1);
    text->addWidget(chips_row_);
    text->addStretch(1);
    row->addLayout(text, 1);
    return head;
}

QWidget* PreviewFacts::make_box(const QString& title, const PropertyRows& rows, bool pinned) {
    auto* box = new QFrame(host_);
    box->setProperty("group_title", title);
    auto* lay = new QVBoxLayout(box);
    lay->setSpacing(4);
    lay->setContentsMargins(pinned ? 9 : 0, 0, 0, 0);
    if (pinned) {
        box->setObjectName(QStringLiteral("PinnedGroup"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        lay->setContentsMargins(9, 6, 6, 4);
    }
    // A group without a title gets its rows but no empty heading line above them.
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, box);
        heading->setObjectName(QStringLiteral("Eyebrow"));
        heading->setTextFormat(Qt::PlainText);
        lay->addWidget(heading);
    }
    for (const auto& [label, value] : rows) {
        auto* row = new QWidget(box);
        auto* rl = new QVBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 7);
        rl->setSpacing(1);
        auto* l = new QLabel(label, row);
        l->setObjectName(QStringLiteral("MiniLabel"));
        l->setTextFormat(Qt::PlainText);
        rl->addWidget(l);
        rl->addWidget(_fact_value_label(value, row));
        lay->addWidget(row);
    }
    return box;
}

QWidget* PreviewFacts::make_other_copies(const QString& path, const PhotoSet& group) {
    std::vector<plx_models::PhotoPtr> others;
    for (const auto& m : group.members) {
        // Skips empty entries and the file on show, before the limit is counted, so neither uses
        // up a place in the list.
        if (!m || same_path(m->path, path)) continue;
        others.push_back(m);
        if (int(others.size()) == OTHER_COPIES_MAX) break;
    }
    // Null tells show_photo to add no box, which avoids a heading with nothing below it.
    if (others.empty()) return nullptr;
    auto* box = new QFrame(host_);
    box->setProperty("group_title", plx_i18n::tr("insp_other_copies"));
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(4);
    auto* heading = new QLabel(plx_i18n::tr("insp_other_copies"), box);
    heading->setObjectName(QStringLiteral("Eyebrow"));
    heading->setTextFormat(Qt::PlainText);
    lay->addWidget(heading);
    for (const auto& m : others) {
        auto* row = new QWidget(box);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 5);
        rl->setSpacing(7);
        rl->addWidget(thumb_frame(m->path, {34, 26}, 48, {30, 22}, row), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(0);
        text->addWidget(_fact_value_label(plx_const::base_name(m->path), row));
        // The separator contains spaces, so _fact_value_label returns its wrapping, selectable
        // label here even when the folder itself has none.
        QLabel* where = _fact_value_label(plx_const::folder_part(m->path) + DOT_JOIN + plx_const::human_size(m->size), row);
        where->setObjectName(QStringLiteral("MiniLabel"));
        text->addWidget(where);
        rl->addLayout(text, 1);
        lay->addWidget(row);
    }
    return box;
}

}  // namespace plx_ui

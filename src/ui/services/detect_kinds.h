#pragma once
// The results' fixed vocabularies: the detection kinds in display order with
// their colours and name keys, the confidence colours, the label sets that
// decide a set's tab, whether it counts as copies and whether it may ever be
// marked automatically, the set action tones, and the keys and limits of the
// results view. How a set's kind is worked out belongs to the set card.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace plx_ui {

// ---- Detection kinds ------------------------------------------------------------

struct DetectKind {
    QStringView kind;       // "exact", "raw+jpeg", …
    QStringView color;      // #RRGGBB
    const char* name_key;   // translation key of the shown name
};

// The 17 kinds in display order.
extern const std::array<DetectKind, 17> DETECT_KIND_ORDER;

// A set whose kind has no colour here is drawn as "similar" is.
inline constexpr QStringView UNKNOWN_KIND_COLOR = u"#A78BFA";
QStringView detect_kind_color(QStringView kind);
// The position in DETECT_KIND_ORDER, or nothing for a kind outside it.
std::optional<int> detect_kind_rank(QStringView kind);

// The detection bar's order of the kinds present: most sets first; equal
// counts in table order, a kind outside the table after the table's kinds of
// its count (and among such kinds in the order given).
std::vector<QString> order_detect_kinds(const std::vector<std::pair<QString, int>>& set_counts);

// ---- Confidence -------------------------------------------------------------------

struct Confidence {
    QStringView level;      // also the key of the shown word
    QStringView color;
};
inline constexpr std::array<Confidence, 3> CONF_COLOR = {{
    {u"high", u"#34D399"},
    {u"medium", u"#FBBF24"},
    {u"uncertain", u"#FB923C"},
}};

// ---- Label sets ---------------------------------------------------------------------

// Sets shown on the duplicates view's "unsure" tab; every other set is "confirmed".
inline constexpr std::array<QStringView, 5> UNSURE_TAB_LABELS = {u"audio", u"animation", u"unverified",
                                                                 u"cover-art", u"same-moment"};
// Labelled sets whose members are copies of each other.
inline constexpr std::array<QStringView, 6> COPY_LABELS = {u"audio",      u"document", u"filename",
                                                           u"unverified", u"raw+jpeg", u"cover-art"};
// Sets never marked for removal automatically ("unreadable-label" is what a
// saved set with an unknown label is loaded as).
inline constexpr std::array<QStringView, 16> NO_AUTODELETE_LABELS = {
    u"gps",      u"audio",     u"burst",    u"faces",     u"unique",    u"cleanup",
    u"document", u"filename",  u"animation", u"unverified", u"raw+jpeg", u"cover-art",
    u"exif-date", u"same-moment", u"false-positive", u"unreadable-label"};
// Sets formed by capture time: their file cards show the capture time.
inline constexpr std::array<QStringView, 3> TIME_GROUPED_LABELS = {u"burst", u"exif-date", u"same-moment"};

bool is_unsure_tab_label(QStringView label);
bool is_copy_label(QStringView label);
bool is_no_autodelete_label(QStringView label);
bool is_time_grouped_label(QStringView label);

// ---- Set actions --------------------------------------------------------------------

inline constexpr QStringView SPLIT_DANGER = u"danger";     // removing
inline constexpr QStringView SPLIT_PRIMARY = u"primary";   // comparing
inline constexpr QStringView SPLIT_GHOST = u"ghost";       // milder proposals

// The largest gap in seconds between two shots of one camera that still
// keeps them in one burst of an "exif-date" set.
inline constexpr double DAY_BURST_GAP = 3.0;

// ---- Results view -------------------------------------------------------------------

// A set card builds at most this many files of its set; the selection
// summary and automatic marking consider only those.
inline constexpr int GROUP_CARD_LIMIT = 120;
// How many leading files of a set of `set_size` automatic marking may treat
// when the keeper is at `keeper_index`: nothing when the keeper lies beyond
// the card's files (the whole set is left alone).
std::optional<int> auto_mark_reach(int set_size, int keeper_index);

inline constexpr std::array<const char*, 2> BUSY_HERO_KEYS = {"deep_analyzing", "hero_ai"};
inline constexpr std::array<const char*, 1> BUSY_SUBHERO_KEYS = {"regrouping"};

// The counting texts that have "_files" and "_groups" variants.
inline constexpr std::array<const char*, 6> VIEW_UNIT_KEYS = {
    "pn_f_total_files",       "pn_f_total_groups",      "reviewed_n_sets_files",
    "no_match_filters_files", "reviewed_n_sets_groups", "no_match_filters_groups"};
// `key` with `ending` ("_files" or "_groups") when that variant exists, else `key`.
QString view_unit_key(const QString& key, QStringView ending);

// The text keys of the four scan steps, and the step of each phase the scan
// worker reports.
inline constexpr std::array<const char*, 4> SCAN_STEPS = {"step_walk", "step_hash", "step_group", "step_verify"};
inline constexpr std::array<std::pair<QStringView, int>, 4> SCAN_STEP_OF = {{
    {u"walk", 0},
    {u"analyze", 1},
    {u"group", 2},
    {u"deep", 3},
}};
std::optional<int> scan_step_of(QStringView phase);

// The text key shown for each action word of the deletion log.
inline constexpr std::array<std::pair<QStringView, const char*>, 7> LOG_ACTION_KEYS = {{
    {u"recycled", "act_recycled"},
    {u"moved", "act_moved"},
    {u"quarantined", "act_quarantined"},
    {u"consolidate", "act_consolidated"},
    {u"linked", "act_linked"},
    {u"erased", "act_erased"},
    {u"restored", "act_restored"},
}};
// The key for an action word; null for a word outside the table.
const char* log_action_key(QStringView action);

}  // namespace plx_ui

#pragma once
// The translation tables behind the lookups of i18n.h: one table per language,
// parsed from JSON (embedded as Qt resources, one file per language) and
// read-only once built. The lookups here take the language by its index in
// LANGUAGES(), so tests can run them on tables of their own.
//
// Table file: {"texts": {key: text, "key#one": text, …}, "tooltips": …} where
// "tooltips" is, for English, the list of English tooltip texts and, for every
// other language, an object from English text to its translation.

#include "i18n/i18n.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plx_i18n {

enum class Form { One = 0, Few = 1, Many = 2 };

// One base key with its plural rows. A text counts as missing when empty.
struct Entry {
    QString text;
    std::array<QString, 3> rows;       // by Form
    bool one_keeps_count = false;      // the "#one" row shows every field of the text
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using EntryMap = std::unordered_map<std::string, Entry, KeyHash, std::equal_to<>>;

struct Table {
    EntryMap entries;
    QHash<QString, QString> tooltips;   // English text to translation (none for English)
    QStringList tooltip_english;        // English only: every text trt is asked for
};

struct TableLoad {
    Table table;
    QStringList problems;   // what was wrong with the file; empty when it is sound
};

// Parses one table file. Rows with an unknown suffix, values that are not
// texts and duplicate keys are reported in problems and left out.
TableLoad parse_table(const QByteArray& json, bool is_english);

int language_index(QStringView code);   // -1 for a code that does not ship
constexpr int ENGLISH = 0;

class Catalogue {
public:
    Catalogue();   // 16 empty tables
    Table& table(int lang) { return tables_[std::size_t(lang)]; }
    const Table& table(int lang) const { return tables_[std::size_t(lang)]; }

    // After all tables are stored: the summary-line capital and the field test
    // of every "#one" row.
    void finish();

    QString tr(int lang, std::string_view key) const;
    QString tr_n(int lang, std::string_view key, const Count& count, Fields fields) const;
    QString trt(int lang, const QString& english) const;

    // Tables from the embedded files; a file that is missing gives an empty
    // table, one that cannot be read is logged and gives what could be read.
    static Catalogue load_builtin();

private:
    std::vector<Table> tables_;
};

// The process's catalogue, built on first use (thread-safe).
const Catalogue& catalogue();

// A text names a control of the window as "{ctl_<key>}": the text of <key> in
// the same language, which is the label the window shows on that control, so
// every language names the control exactly as it is labelled. The catalogue
// fills these fields when it is built (trt when it is asked); callers never
// see them.
inline constexpr QStringView CONTROL_FIELD = u"{ctl_";
QString name_controls(const QString& text, const std::function<QString(std::string_view)>& label);

// Replaces each "{name}" by its value; nullopt when a field has no value or a
// brace has no partner.
std::optional<QString> fill_fields(const QString& text, Fields fields, const QString* n_value);

// The text with the character at `at` upper-cased (one character may become
// two); in Turkish a small "i" becomes the dotted capital "İ".
QString upper_char_at(const QString& text, qsizetype at, bool turkish);

// Field names of a text, in order of appearance (repeats kept).
QStringList field_names(const QString& text);

}  // namespace plx_i18n

// Checks the shipped tables themselves: what a translator or a developer could
// break by editing a table file or by asking for a key that does not exist.

#include "i18n/catalogue.h"
#include "i18n/i18n.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace plx_i18n;

namespace {

struct Shipped {
    QString code;
    TableLoad load;
};

// Every table file that ships, parsed as the catalogue parses it.
const std::vector<Shipped>& shipped() {
    static const std::vector<Shipped> tables = [] {
        catalogue();   // registers the embedded files
        std::vector<Shipped> out;
        for (std::size_t i = 0; i < LANGUAGES().size(); ++i) {
            const QString code = LANGUAGES()[i].code;
            QFile f(QStringLiteral(":/i18n/tables/%1.json").arg(code));
            if (!f.open(QIODevice::ReadOnly)) continue;
            out.push_back({code, parse_table(f.readAll(), i == 0)});
        }
        return out;
    }();
    return tables;
}

const Table& english() { return shipped().front().load.table; }

QSet<QString> field_set(const QString& text) {
    const QStringList names = field_names(text);
    return QSet<QString>(names.begin(), names.end());
}

// Forms beyond "one" that a language's rule can give; every language may hold
// "#one" because a count of 1 is singular everywhere.
std::set<Form> forms_of(const QString& code) {
    if (code == QLatin1String("ru")) return {Form::One, Form::Few};
    if (code == QLatin1String("ar")) return {Form::One, Form::Few, Form::Many};
    return {Form::One};
}

const char* form_name(std::size_t f) { return f == 0 ? "#one" : f == 1 ? "#few" : "#many"; }

}  // namespace

TEST(CatalogueFiles, EnglishShipsAndEveryFileParsesCleanly) {
    ASSERT_FALSE(shipped().empty());
    ASSERT_EQ(shipped().front().code, QStringLiteral("en"));
    for (const auto& s : shipped())
        EXPECT_TRUE(s.load.problems.isEmpty()) << s.code.toStdString() << ": " << s.load.problems.join("; ").toStdString();
}

TEST(CatalogueFiles, EnglishIsComplete) {
    std::size_t base = 0, one = 0, few_or_many = 0;
    for (const auto& [key, entry] : english().entries) {
        if (!entry.text.isEmpty()) ++base;
        if (!entry.rows[0].isEmpty()) ++one;
        if (!entry.rows[1].isEmpty() || !entry.rows[2].isEmpty()) ++few_or_many;
    }
    EXPECT_EQ(base, 1820u);
    EXPECT_EQ(one, 239u);
    EXPECT_EQ(few_or_many, 0u);
    EXPECT_EQ(english().tooltip_english.size(), 146);
    EXPECT_EQ(QSet<QString>(english().tooltip_english.begin(), english().tooltip_english.end()).size(), 146);
    EXPECT_EQ(english().entries.at("files").text, QStringLiteral("files"));
    EXPECT_EQ(english().entries.at("renamed_toast").rows[0], QStringLiteral("Renamed 1 file"));
}

TEST(CatalogueFiles, KeysFollowTheGrammar) {
    const QRegularExpression base_key(QStringLiteral("^[a-z][a-z0-9]*(_[a-z0-9]+)*$"));
    for (const auto& s : shipped())
        for (const auto& [key, entry] : s.load.table.entries)
            EXPECT_TRUE(base_key.match(QString::fromStdString(key)).hasMatch())
                << s.code.toStdString() << ": \"" << key << "\"";
}

namespace {

// Rules every stored text keeps, in every language.
void expect_well_formed(const std::string& where, const QString& text) {
    EXPECT_FALSE(text.isEmpty()) << where;
    EXPECT_FALSE(text.contains(QLatin1Char('\t'))) << where;
    EXPECT_FALSE(text.contains(QLatin1Char('"'))) << where;
    EXPECT_FALSE(text.contains(QLatin1String("..."))) << where << ": use the ellipsis character";
    // Every brace belongs to a field that a caller can fill.
    const QStringList names = field_names(text);
    QString filled = text;
    for (const QString& n : names) filled.replace(QLatin1Char('{') + n + QLatin1Char('}'), QString());
    EXPECT_FALSE(filled.contains(QLatin1Char('{')) || filled.contains(QLatin1Char('}'))) << where;
}

}  // namespace

TEST(CatalogueFiles, EnglishTextsAreWellFormed) {
    for (const auto& [key, entry] : english().entries) {
        expect_well_formed(key, entry.text);
        if (!entry.rows[0].isEmpty()) expect_well_formed(key + "#one", entry.rows[0]);
    }
    for (const QString& t : english().tooltip_english) expect_well_formed(t.toStdString(), t);
}

// Each language: no base key English lacks, plural rows only beside keys with an
// English singular row and only of forms its rule can give, and the fields and
// line breaks of English in every text. A language file that ships is complete.
TEST(CatalogueFiles, EveryLanguageMatchesEnglish) {
    const auto& en = english().entries;
    for (const auto& s : shipped()) {
        const std::string code = s.code.toStdString();
        const auto allowed = forms_of(s.code);
        for (const auto& [key, entry] : s.load.table.entries) {
            const auto e = en.find(key);
            ASSERT_NE(e, en.end()) << code << ": \"" << key << "\" is not an English key";
            const QSet<QString> fields = field_set(e->second.text);
            if (!entry.text.isEmpty()) {
                EXPECT_EQ(field_set(entry.text), fields) << code << ": " << key;
                EXPECT_EQ(entry.text.count(QLatin1Char('\n')), e->second.text.count(QLatin1Char('\n'))) << code << ": " << key;
            }
            for (std::size_t f = 0; f < entry.rows.size(); ++f) {
                if (entry.rows[f].isEmpty()) continue;
                const std::string row = key + form_name(f);
                EXPECT_TRUE(allowed.count(Form(f))) << code << ": " << row << " is a form the language never uses";
                EXPECT_FALSE(e->second.rows[0].isEmpty()) << code << ": " << row << " beside a key without English singular";
                const QSet<QString> row_fields = field_set(entry.rows[f]);
                if (f == 0) EXPECT_TRUE(fields.contains(row_fields)) << code << ": " << row << " adds a field";
                else EXPECT_EQ(row_fields, fields) << code << ": " << row;
            }
        }
        if (s.code == QLatin1String("en")) continue;
        for (const auto& [key, entry] : en) {
            const auto t = s.load.table.entries.find(key);
            EXPECT_TRUE(t != s.load.table.entries.end() && !t->second.text.isEmpty()) << code << " lacks " << key;
        }
        const auto& tips = s.load.table.tooltips;
        for (const QString& english_text : english().tooltip_english) {
            EXPECT_TRUE(tips.contains(english_text)) << code << " lacks tooltip " << english_text.toStdString();
            if (tips.contains(english_text)) {
                EXPECT_EQ(field_set(tips.value(english_text)), field_set(english_text)) << code << ": " << english_text.toStdString();
            }
        }
        for (auto it = tips.cbegin(); it != tips.cend(); ++it)
            EXPECT_TRUE(english().tooltip_english.contains(it.key())) << code << ": stray tooltip " << it.key().toStdString();
    }
}

namespace {

// What a translated table holds over its base keys: texts of its own (not the
// English text), texts equal to the English text, and plural rows of each form.
// one_keeps counts the "#one" rows that keep every field of their base text,
// which also serve the other counts of the "one" form; -1 where not fixed.
struct Figures {
    const char* code;
    std::size_t own, same, one, few, many;
    int one_keeps;
};
const Figures FIGURES[] = {
    {"zh", 1809, 11, 1, 0, 0, -1},      {"hi", 1809, 11, 127, 0, 0, 116},   {"es", 1790, 30, 171, 0, 0, -1},
    {"ar", 1810, 10, 118, 142, 149, 13}, {"fr", 1764, 56, 168, 0, 0, 154},  {"bn", 1808, 12, 1, 0, 0, -1},
    {"pt", 1797, 23, 171, 0, 0, 158},   {"ru", 1811, 9, 119, 89, 0, 99},    {"ja", 1808, 12, 1, 0, 0, -1},
    {"de", 1785, 35, 171, 0, 0, -1},    {"ko", 1809, 11, 1, 0, 0, -1},      {"it", 1788, 32, 152, 0, 0, -1},
    {"id", 1782, 38, 1, 0, 0, -1},      {"tr", 1807, 13, 1, 0, 0, -1},      {"ur", 1809, 11, 158, 0, 0, -1},
};

// The base keys whose text is the English text in a language: the product name,
// signs, units and the words the language shares with English. Every other base
// key has a text of its own there.
const std::map<QString, std::vector<const char*>> SAME_AS_ENGLISH = {
    {QStringLiteral("es"),
     {"unit_min", "ss_unit_mb", "ss_rail_extras", "ss_v_audio", "folder_count_size", "folder_offline",
      "nr_rate", "st_tab_changed", "tab_general", "error_title", "orient_normal", "app_full_name",
      "pn_plus_more", "pn_export_csv", "pn_export_json", "pn_kind_audio", "pn_n_minutes", "ai_badge", "ft_raw",
      "audio", "cu_kind_zero", "similar", "prop_dpi", "badge_video", "insp_lv_audio", "kind_audio",
      "prop_bytes", "pv_general", "tray_dur_hm", "tray_dur_ms"}},
    {QStringLiteral("fr"),
     {"unit_min", "ss_rail_extras", "ss_v_audio", "ss_chip_photos", "ss_v_photos", "ss_v_docs",
      "folder_count_size", "nr_rate", "nc_photos", "strength_end_exact", "st_tab_changed", "tab_perf",
      "st_notifications", "cache_notes", "cd_notes", "cd_frag_notes", "col_action", "n_copies", "app_full_name",
      "filter_images", "pn_plus_more", "pn_export_csv", "pn_export_json", "pn_kind_audio", "pn_n_minutes",
      "pn_kind_photos", "pn_kind_documents", "pn_f_type", "pn_f_date", "pn_n_options", "ai_badge", "ft_raw",
      "ok", "audio", "pause", "photos", "documents", "strict", "detbar_extension", "prop_dpi", "insp_lv_audio",
      "kind_audio", "cmp_dims", "prop_type", "prop_orientation", "pv_image", "insp_lv_photo",
      "insp_lv_document", "kind_photos", "kind_documents", "group_meta_related", "tray_dur_hm", "tray_dur_ms",
      "ex_fmt_cap", "ex_col_dims", "rep_copies"}},
    {QStringLiteral("pt"),
     {"unit_min", "ss_unit_mb", "ss_rail_extras", "folder_count_size", "folder_offline", "nr_rate",
      "st_tab_changed", "st_backup", "orient_normal", "app_full_name", "pn_plus_more", "pn_export_csv",
      "pn_export_json", "pn_n_minutes", "ai_badge", "ft_raw", "ok", "cu_kind_zero", "prop_dpi", "cmp_dims",
      "prop_bytes", "tray_dur_hm", "tray_dur_ms"}},
};

// Tooltip translations that are the English wording itself.
QSet<QString> tooltips_same_as_english(const QString& code) {
    QSet<QString> same;
    if (!QStringList{"ar", "fr", "ru", "tr"}.contains(code)) same.insert(QStringLiteral("CPU"));
    if (code == QLatin1String("de")) same.insert(QStringLiteral("Details"));
    return same;
}

QString leading_spaces(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && text[n] == QLatin1Char(' ')) ++n;
    return text.left(n);
}

}  // namespace

// No empty text, tab, straight double quote, three full stops or stray brace in
// any translation, and the leading blanks of English kept: a caller appends such
// a text to another one.
TEST(CatalogueFiles, TranslatedTextsAreWellFormed) {
    const auto& en = english().entries;
    for (const auto& s : shipped()) {
        if (s.code == QLatin1String("en")) continue;
        const std::string code = s.code.toStdString();
        for (const auto& [key, entry] : s.load.table.entries) {
            const auto e = en.find(key);
            if (e == en.end()) continue;   // reported by EveryLanguageMatchesEnglish
            const QString lead = leading_spaces(e->second.text);
            expect_well_formed(code + ": " + key, entry.text);
            EXPECT_EQ(leading_spaces(entry.text), lead) << code << ": " << key;
            for (std::size_t f = 0; f < entry.rows.size(); ++f) {
                if (entry.rows[f].isEmpty()) continue;
                expect_well_formed(code + ": " + key + form_name(f), entry.rows[f]);
                EXPECT_EQ(leading_spaces(entry.rows[f]), lead) << code << ": " << key << form_name(f);
            }
        }
        const auto& tips = s.load.table.tooltips;
        for (auto it = tips.cbegin(); it != tips.cend(); ++it) {
            expect_well_formed(code + ": " + it.key().toStdString(), it.value());
            EXPECT_EQ(it.value().count(QLatin1Char('\n')), it.key().count(QLatin1Char('\n'))) << code << ": " << it.key().toStdString();
        }
    }
}

// The texts that equal English are exactly the listed ones, and each table holds
// the counts of own texts, shared texts and plural rows fixed for its language.
TEST(CatalogueFiles, EveryLanguageHoldsItsFigures) {
    const auto& en = english().entries;
    for (const auto& s : shipped()) {
        if (s.code == QLatin1String("en")) continue;
        const std::string code = s.code.toStdString();
        std::set<std::string> same;
        std::size_t own = 0, rows[3] = {0, 0, 0};
        int one_keeps = 0;
        for (const auto& [key, entry] : s.load.table.entries) {
            const auto e = en.find(key);
            if (e == en.end()) continue;
            if (entry.text == e->second.text) same.insert(key);
            else if (!entry.text.isEmpty()) ++own;
            for (std::size_t f = 0; f < 3; ++f)
                if (!entry.rows[f].isEmpty()) ++rows[f];
            if (!entry.rows[0].isEmpty() && field_set(entry.rows[0]).contains(field_set(entry.text))) ++one_keeps;
        }
        if (const auto listed = SAME_AS_ENGLISH.find(s.code); listed != SAME_AS_ENGLISH.end()) {
            const std::set<std::string> want(listed->second.begin(), listed->second.end());
            for (const auto& key : same) EXPECT_TRUE(want.count(key)) << code << ": " << key << " is still the English text";
            for (const auto& key : want) EXPECT_TRUE(same.count(key)) << code << ": " << key << " should be the English text";
        }
        const auto fig = std::find_if(std::begin(FIGURES), std::end(FIGURES),
                                      [&](const Figures& f) { return s.code == QLatin1String(f.code); });
        ASSERT_NE(fig, std::end(FIGURES)) << code;
        EXPECT_EQ(own, fig->own) << code;
        EXPECT_EQ(same.size(), fig->same) << code;
        EXPECT_EQ(rows[0], fig->one) << code;
        EXPECT_EQ(rows[1], fig->few) << code;
        EXPECT_EQ(rows[2], fig->many) << code;
        if (fig->one_keeps >= 0) {
            EXPECT_EQ(one_keeps, fig->one_keeps) << code;
        }
        QSet<QString> same_tips;
        const auto& tips = s.load.table.tooltips;
        for (auto it = tips.cbegin(); it != tips.cend(); ++it)
            if (it.key() == it.value()) same_tips.insert(it.key());
        EXPECT_EQ(same_tips, tooltips_same_as_english(s.code)) << code;
    }
}

namespace {

// Counts looked up in the shipped tables: French and Portuguese count 0 as one
// only where the singular row shows the count; Spanish never does.
struct ShippedCount {
    const char* name;
    const char* code;
    const char* key;
    long long count;
    const char* expected;
};
const ShippedCount SHIPPED_COUNTS[] = {
    {"fr_zero_takes_row_with_count", "fr", "hash_cache_entries", 0, "Cache des empreintes\u00A0: 0\u00A0entrée"},
    {"fr_one", "fr", "pn_n_sets", 1, "1\u00A0groupe"},
    {"fr_two_base", "fr", "pn_n_sets", 2, "2\u00A0groupes"},
    {"fr_zero_skips_row_without_count", "fr", "dl_singles_only", 0,
     "Ces 0\u00A0fichiers sont les seuls exemplaires qui existent."},
    {"fr_one_row_without_count", "fr", "dl_singles_only", 1, "Ce fichier est le seul exemplaire qui existe."},
    {"es_zero_takes_base", "es", "pn_n_sets", 0, "0 grupos"},
    {"es_one", "es", "pn_n_sets", 1, "1 grupo"},
    {"pt_zero_takes_row_with_count", "pt", "hash_cache_entries", 0, "Cache de hashes: 0 entrada"},
    {"pt_two_base", "pt", "hash_cache_entries", 2, "Cache de hashes: 2 entradas"},
    {"pt_zero_skips_row_without_count", "pt", "age_years", 0, "há 0 anos"},
};

class ShippedTables : public ::testing::TestWithParam<ShippedCount> {
protected:
    void TearDown() override { set_language(QStringLiteral("en")); }
};

}  // namespace

TEST_P(ShippedTables, CountsPickTheLanguagesRow) {
    const auto& c = GetParam();
    set_language(QString::fromLatin1(c.code));
    EXPECT_EQ(tr_n(c.key, c.count), QString::fromUtf8(c.expected));
}
INSTANTIATE_TEST_SUITE_P(Cases, ShippedTables, ::testing::ValuesIn(SHIPPED_COUNTS),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The C string literals that follow `at` (adjacent literals joined), with their
// escapes resolved; nullopt when no literal follows.
std::optional<QString> literal_at(const QString& src, qsizetype at) {
    QString out;
    bool any = false;
    qsizetype i = at;
    auto skip_space = [&] { while (i < src.size() && src[i].isSpace()) ++i; };
    for (;;) {
        skip_space();
        if (src.mid(i, 15) == QLatin1String("QStringLiteral(")) {
            i += 15;
            skip_space();
        }
        if (i < src.size() && src[i] == QLatin1Char('u') && i + 1 < src.size() && src[i + 1] == QLatin1Char('"')) ++i;
        if (i >= src.size() || src[i] != QLatin1Char('"')) break;
        any = true;
        for (++i; i < src.size() && src[i] != QLatin1Char('"'); ++i) {
            if (src[i] == QLatin1Char('\\') && i + 1 < src.size()) {
                const QChar e = src[++i];
                out += e == QLatin1Char('n') ? QChar(u'\n') : e == QLatin1Char('t') ? QChar(u'\t') : e;
            } else {
                out += src[i];
            }
        }
        ++i;
        skip_space();
        if (i < src.size() && src[i] == QLatin1Char(')')) {
            // the close of QStringLiteral( … ): a further literal cannot follow
            break;
        }
    }
    if (!any) return std::nullopt;
    return out;
}

}  // namespace

// Every key that the code asks for by literal, and every English wording that
// it passes to trt, is in the English table.
TEST(CatalogueFiles, EveryKeyTheCodeUsesExists) {
    const QRegularExpression call(QStringLiteral("\\b(tr|tr_n|trt)\\("));
    int calls = 0;
    QDirIterator it(QStringLiteral(PLX_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString src = QString::fromUtf8(f.readAll());
        for (auto m = call.globalMatch(src); m.hasNext();) {
            const auto match = m.next();
            const auto text = literal_at(src, match.capturedEnd());
            if (!text) continue;   // a key held in a variable
            ++calls;
            const std::string where = path.toStdString() + ": " + text->toStdString();
            if (match.captured(1) == QLatin1String("trt"))
                EXPECT_TRUE(english().tooltip_english.contains(*text)) << where;
            else
                EXPECT_TRUE(english().entries.count(text->toStdString())) << where;
        }
    }
    EXPECT_GT(calls, 0);   // the scan itself finds the calls in the code
}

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
#include <array>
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

// What a finished table holds: base texts of its own, base texts equal to
// English, and rows of each plural form.
struct Figures {
    const char* code;
    std::size_t own, equal, one, few, many;
};
const Figures FIGURES[] = {
    {"zh", 1851, 11, 1, 0, 0},   {"hi", 1851, 11, 127, 0, 0},   {"es", 1831, 31, 171, 0, 0},
    {"ar", 1852, 10, 118, 142, 149},   {"fr", 1806, 56, 168, 0, 0},   {"bn", 1850, 12, 1, 0, 0},
    {"pt", 1839, 23, 171, 0, 0},   {"ru", 1853, 9, 119, 89, 0},   {"ja", 1850, 12, 1, 0, 0},
    {"de", 1827, 35, 171, 0, 0},   {"ko", 1851, 11, 1, 0, 0},   {"it", 1829, 33, 152, 0, 0},
    {"id", 1824, 38, 1, 0, 0},   {"tr", 1849, 13, 1, 0, 0},   {"ur", 1851, 11, 158, 0, 0},
};

// Texts that stay as in English: names, signs and fields every language keeps,
// and the words a language shares with English.
const std::set<std::string> EQUAL_EVERYWHERE = {
    "app_full_name", "prop_dpi", "ai_badge", "ft_raw", "pn_export_csv", "pn_export_json",
    "pn_plus_more", "st_tab_changed", "folder_count_size"};
const std::map<std::string, std::set<std::string>> EQUAL_IN = {
    {"ar", {"ss_next_on"}},
    {"hi", {"ss_unit_mb", "ss_next_on"}},
    {"bn", {"ss_unit_mb", "ss_next_on", "badge_video"}},
    {"ur", {"ss_unit_mb", "ss_next_on"}},
    {"es",
     {"unit_min", "ss_unit_mb", "ss_rail_extras", "ss_v_audio", "folder_offline", "nr_rate", "tab_general",
      "error_title", "orient_normal", "pn_kind_audio", "pn_n_minutes", "audio", "no", "cu_kind_zero", "similar",
      "badge_video", "insp_lv_audio", "kind_audio", "prop_bytes", "pv_general", "tray_dur_hm", "tray_dur_ms"}},
    {"fr",
     {"unit_min", "ss_rail_extras", "ss_v_audio", "ss_chip_photos", "ss_v_photos", "ss_v_docs", "nr_rate",
      "nc_photos", "strength_end_exact", "tab_perf", "st_notifications", "cache_notes", "cd_notes",
      "cd_frag_notes", "col_action", "n_copies", "filter_images", "pn_kind_audio", "pn_n_minutes",
      "pn_kind_photos", "pn_kind_documents", "pn_f_type", "pn_f_date", "pn_n_options", "ok", "audio", "pause",
      "photos", "documents", "strict", "detbar_extension", "insp_lv_audio", "kind_audio", "cmp_dims",
      "prop_type", "prop_orientation", "pv_image", "insp_lv_photo", "insp_lv_document", "kind_photos",
      "kind_documents", "group_meta_related", "tray_dur_hm", "tray_dur_ms", "ex_fmt_cap", "ex_col_dims",
      "rep_copies"}},
    {"pt",
     {"unit_min", "ss_unit_mb", "ss_rail_extras", "folder_offline", "nr_rate", "st_backup", "orient_normal",
      "pn_n_minutes", "ok", "cu_kind_zero", "cmp_dims", "prop_bytes", "tray_dur_hm", "tray_dur_ms"}},
    {"zh", {"ss_unit_mb", "ss_next_on"}},
    {"ja", {"ss_unit_mb", "ss_next_on", "ok"}},
    {"ko", {"ss_unit_mb", "ss_next_on"}},
    {"de",
     {"ss_unit_mb", "ss_next_on", "ss_rail_extras", "ss_v_audio", "ss_v_videos", "folder_offline", "nr_rate",
      "st_backup", "tab_scan", "orient_normal", "act_scan", "col_name", "pn_kind_audio", "pn_tab_filter",
      "pn_kind_videos", "pn_details", "ok", "audio", "pause", "videos", "badge_video", "insp_lv_video",
      "insp_lv_audio", "in_archive", "pv_in_quobrix", "ex_fmt_cap"}},
    {"it",
     {"unit_min", "ss_unit_mb", "ss_v_audio", "folder_offline", "nr_rate", "rw_col_file", "st_backup",
      "st_ram_worker", "tab_privacy", "pn_kind_audio", "pn_n_minutes", "ok", "no", "audio", "badge_video",
      "insp_lv_video", "insp_lv_audio", "kind_audio", "in_archive", "pv_in_quobrix", "pv_file", "group_meta_one",
      "tray_dur_hm", "tray_dur_ms"}},
    {"id",
     {"ss_unit_mb", "ss_next_on", "ss_v_audio", "ss_sum_dest_bin", "folder_offline", "rw_col_folder",
      "st_ram_worker", "reset_title", "vacuum_title", "orient_normal", "act_recycled", "col_folder",
      "del_recycle_rec", "dl_col_folder", "dl_tile_set", "pn_kind_audio", "pn_tab_filter", "pn_f_folder", "ok",
      "audio", "badge_video", "insp_lv_video", "insp_lv_audio", "kind_audio", "prop_folder", "cmp_folder",
      "pv_set", "ex_fmt_cap", "rep_set"}},
    {"tr", {"ss_unit_mb", "ss_next_on", "orient_normal", "insp_lv_video"}},
};

// "#one" rows that keep every field of their base text, and so also serve the
// other counts of the language's "one" form (21 in Russian, 0 in French and
// Portuguese), where the catalogue fixes their number.
const std::map<std::string, std::size_t> ONE_ROWS_KEEPING_FIELDS = {
    {"hi", 116}, {"fr", 154}, {"pt", 158}, {"ru", 99}, {"ar", 13}};

QString leading_spaces(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && text[n] == QLatin1Char(' ')) ++n;
    return text.left(n);
}

// Tooltip translations that are the English text itself.
bool tooltip_stays_english(const QString& code, const QString& english) {
    if (english == QLatin1String("CPU"))
        return code != QLatin1String("ar") && code != QLatin1String("fr") && code != QLatin1String("ru") &&
               code != QLatin1String("tr");
    return english == QLatin1String("Details") && code == QLatin1String("de");
}

// Rules every stored text keeps, in every language.
void check_text(const std::string& where, const QString& text) {
    EXPECT_FALSE(text.isEmpty()) << where;
    EXPECT_FALSE(text.contains(QLatin1Char('\t'))) << where;
    EXPECT_FALSE(text.contains(QLatin1Char('"'))) << where;
    EXPECT_FALSE(text.contains(QLatin1String("..."))) << where << ": use the ellipsis character";
    // Every brace belongs to a field that a caller can fill.
    QString filled = text;
    for (const QString& n : field_names(text)) filled.replace(QLatin1Char('{') + n + QLatin1Char('}'), QString());
    EXPECT_FALSE(filled.contains(QLatin1Char('{')) || filled.contains(QLatin1Char('}'))) << where;
}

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
    EXPECT_EQ(base, 1862u);
    EXPECT_EQ(one, 242u);
    EXPECT_EQ(few_or_many, 0u);
    EXPECT_EQ(english().tooltip_english.size(), 156);
    EXPECT_EQ(QSet<QString>(english().tooltip_english.begin(), english().tooltip_english.end()).size(), 156);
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

TEST(CatalogueFiles, EveryTextIsWellFormed) {
    for (const auto& s : shipped()) {
        const std::string code = s.code.toStdString() + ": ";
        for (const auto& [key, entry] : s.load.table.entries) {
            check_text(code + key, entry.text);
            for (std::size_t f = 0; f < entry.rows.size(); ++f)
                if (!entry.rows[f].isEmpty()) check_text(code + key + form_name(f), entry.rows[f]);
        }
        for (const QString& t : s.load.table.tooltip_english) check_text(code + t.toStdString(), t);
        for (auto it = s.load.table.tooltips.cbegin(); it != s.load.table.tooltips.cend(); ++it)
            check_text(code + it.key().toStdString(), it.value());
    }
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
            // Leading blanks belong to texts that a caller appends to another one.
            const QString lead = leading_spaces(e->second.text);
            if (!entry.text.isEmpty()) {
                EXPECT_EQ(field_set(entry.text), fields) << code << ": " << key;
                EXPECT_EQ(entry.text.count(QLatin1Char('\n')), e->second.text.count(QLatin1Char('\n'))) << code << ": " << key;
                EXPECT_EQ(leading_spaces(entry.text), lead) << code << ": " << key;
            }
            for (std::size_t f = 0; f < entry.rows.size(); ++f) {
                if (entry.rows[f].isEmpty()) continue;
                const std::string row = key + form_name(f);
                EXPECT_TRUE(allowed.count(Form(f))) << code << ": " << row << " is a form the language never uses";
                EXPECT_FALSE(e->second.rows[0].isEmpty()) << code << ": " << row << " beside a key without English singular";
                const QSet<QString> row_fields = field_set(entry.rows[f]);
                if (f == 0) EXPECT_TRUE(fields.contains(row_fields)) << code << ": " << row << " adds a field";
                else EXPECT_EQ(row_fields, fields) << code << ": " << row;
                EXPECT_EQ(entry.rows[f].count(QLatin1Char('\n')), e->second.text.count(QLatin1Char('\n')))
                    << code << ": " << row;
                EXPECT_EQ(leading_spaces(entry.rows[f]), lead) << code << ": " << row;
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
                const QString& t = tips.value(english_text);
                EXPECT_EQ(field_set(t), field_set(english_text)) << code << ": " << english_text.toStdString();
                EXPECT_EQ(t.count(QLatin1Char('\n')), english_text.count(QLatin1Char('\n')))
                    << code << ": " << english_text.toStdString();
                EXPECT_EQ(t == english_text, tooltip_stays_english(s.code, english_text))
                    << code << ": " << english_text.toStdString();
            }
        }
        for (auto it = tips.cbegin(); it != tips.cend(); ++it)
            EXPECT_TRUE(english().tooltip_english.contains(it.key())) << code << ": stray tooltip " << it.key().toStdString();
    }
}

// Each translated table meets its figures exactly and keeps the English wording
// where it must: a miscounted plural row or a stray untranslated text shows here.
TEST(CatalogueFiles, EveryLanguageMeetsItsFigures) {
    const auto& en = english().entries;
    for (const auto& s : shipped()) {
        if (s.code == QLatin1String("en")) continue;
        const std::string code = s.code.toStdString();
        const auto figures = std::find_if(std::begin(FIGURES), std::end(FIGURES),
                                          [&](const Figures& f) { return s.code == QLatin1String(f.code); });
        ASSERT_NE(figures, std::end(FIGURES)) << code;
        std::set<std::string> must_equal = EQUAL_EVERYWHERE;
        if (auto it = EQUAL_IN.find(code); it != EQUAL_IN.end()) must_equal.insert(it->second.begin(), it->second.end());
        std::size_t own = 0, equal = 0, one_keeps = 0;
        std::array<std::size_t, 3> rows{};
        for (const auto& [key, entry] : s.load.table.entries) {
            const auto e = en.find(key);
            if (e == en.end() || entry.text.isEmpty()) continue;
            if (entry.text == e->second.text) {
                ++equal;
                EXPECT_TRUE(must_equal.count(key)) << code << ": " << key << " is still the English text";
            } else {
                ++own;
            }
            for (std::size_t f = 0; f < rows.size(); ++f) rows[f] += entry.rows[f].isEmpty() ? 0 : 1;
            if (!entry.rows[0].isEmpty() && field_set(entry.rows[0]).contains(field_set(entry.text))) ++one_keeps;
        }
        for (const std::string& key : must_equal) {
            const auto t = s.load.table.entries.find(key);
            EXPECT_TRUE(t != s.load.table.entries.end() && t->second.text == en.at(key).text) << code << ": " << key;
        }
        EXPECT_EQ(own, figures->own) << code;
        EXPECT_EQ(equal, figures->equal) << code;
        EXPECT_EQ(rows[0], figures->one) << code;
        EXPECT_EQ(rows[1], figures->few) << code;
        EXPECT_EQ(rows[2], figures->many) << code;
        if (const auto keeps = ONE_ROWS_KEEPING_FIELDS.find(code); keeps != ONE_ROWS_KEEPING_FIELDS.end()) {
            EXPECT_EQ(one_keeps, keeps->second) << code;
        }
    }
}

// Invisible marks that only some scripts need: a stray one in another table
// cannot be seen, yet it changes how a line is shaped or ordered.
TEST(CatalogueFiles, InvisibleMarksStayWhereTheirScriptNeedsThem) {
    const QChar zwj(0x200D), lrm(0x200E), rlm(0x200F);
    const auto bengali = [](QChar c) { return c.unicode() >= 0x0980 && c.unicode() <= 0x09FF; };
    for (const auto& s : shipped()) {
        const std::string code = s.code.toStdString();
        const bool bn = s.code == QLatin1String("bn");
        const bool rtl = s.code == QLatin1String("ar") || s.code == QLatin1String("ur");
        int joined = 0;
        const auto check = [&](const std::string& where, const QString& t) {
            joined += t.contains(zwj) ? 1 : 0;
            for (qsizetype i = 0; i < t.size(); ++i) {
                if (t[i] == zwj)   // only inside a Bengali word
                    EXPECT_TRUE(bn && i > 0 && i + 1 < t.size() && bengali(t[i - 1]) && bengali(t[i + 1]))
                        << code << ": " << where;
                if (t[i] == lrm) EXPECT_TRUE(rtl) << code << ": " << where;
                if (t[i] == rlm) EXPECT_TRUE(rtl && i == 0) << code << ": " << where;
            }
        };
        for (const auto& [key, entry] : s.load.table.entries) {
            check(key, entry.text);
            for (std::size_t f = 0; f < entry.rows.size(); ++f) check(key + form_name(f), entry.rows[f]);
        }
        for (auto it = s.load.table.tooltips.cbegin(); it != s.load.table.tooltips.cend(); ++it)
            check(it.key().toStdString(), it.value());
        if (bn) EXPECT_EQ(joined, 2);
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

namespace {

QStringList control_keys(const QString& text) {
    QStringList keys;
    for (const QString& name : field_names(text))
        if (name.startsWith(QLatin1String("ctl_"))) keys << name.mid(4);
    return keys;
}

}  // namespace

// A text names a control through "{ctl_<key>}": the key is a label of the
// window's own, a plain text, and every language's lookup shows that label.
TEST(CatalogueFiles, ControlsAreNamedByTheLabelsTheWindowShows) {
    const auto& en = english().entries;
    std::set<std::string> named;
    const auto check = [&](const std::string& where, const QString& text) {
        for (const QString& key : control_keys(text)) {
            const auto label = en.find(key.toStdString());
            ASSERT_NE(label, en.end()) << where << ": no label " << key.toStdString();
            EXPECT_TRUE(field_names(label->second.text).isEmpty()) << where << ": " << key.toStdString();
            named.insert(key.toStdString());
        }
    };
    for (const auto& [key, entry] : en) {
        check(key, entry.text);
        for (const QString& row : entry.rows) check(key, row);
    }
    for (const QString& t : english().tooltip_english) check(t.toStdString(), t);
    EXPECT_GE(named.size(), 8u);
    // The texts that send the user to a control, in every language.
    const char* const naming[] = {"empty_no_scan", "scan_stopped_hint", "add_folder_then_scan", "dl_quar_why",
                                  "ss_rem_safety", "back_quarantine_tip", "ign_one_way", "ai_badge_tip",
                                  "empty_off_pass", "t_added_folders"};
    for (const auto& language : LANGUAGES()) {
        set_language(language.code);
        for (const char* key : naming) {
            const QString shown = tr(key);
            EXPECT_FALSE(shown.contains(CONTROL_FIELD)) << language.code.toStdString() << " " << key;
            const QStringList keys = control_keys(en.at(key).text);
            EXPECT_FALSE(keys.isEmpty()) << key;
            for (const QString& label : keys)
                EXPECT_TRUE(shown.contains(tr(label.toStdString()))) << language.code.toStdString() << " " << key;
        }
        const QString tip = trt(QStringLiteral("{ctl_match_strength} — higher = stricter (only near-identical copies), "
                                               "lower = looser (catches more edits/crops but risks false matches)"));
        EXPECT_TRUE(tip.startsWith(tr("match_strength") + QStringLiteral(" — "))) << language.code.toStdString();
    }
    set_language(QStringLiteral("en"));
}

// Names of controls the window does not have, and Windows words where Linux
// has its own, appear in no English text (and so in no translation of one).
TEST(CatalogueFiles, NoTextNamesAControlTheWindowDoesNotHave) {
    struct Stale {
        const char* words;
        std::set<std::string> owners;   // texts that are that control's own label or tooltip
    };
    const Stale stale[] = {
        {"More ▸", {}},          {"Scan for duplicates", {"scan"}}, {"Match strength", {"pn_rep_strength"}},
        {"Find edited copies", {}}, {"in the settings", {}},      {"scan window", {}},
        {"Explorer", {}},        {"junction", {}},                  {"drive letter", {}},
        {"Scan setup window", {}},
    };
    const auto check = [&](const std::string& where, const QString& text) {
        for (const Stale& s : stale)
            if (!s.owners.count(where))
                EXPECT_FALSE(text.contains(QString::fromUtf8(s.words))) << where << ": " << s.words;
    };
    for (const auto& [key, entry] : english().entries) {
        check(key, entry.text);
        for (const QString& row : entry.rows) check(key, row);
    }
    for (const QString& t : english().tooltip_english) check(t.toStdString(), t);
}

// In the right-to-left tables a path inside a sentence is held left to right
// by a mark on each side, so its slashes never jump to the far side.
TEST(CatalogueFiles, RightToLeftTablesHoldTheirPathsLeftToRight) {
    const QRegularExpression field(QStringLiteral("\\{(path|folder|dir|root|dest)\\}"));
    const QChar lrm(0x200E);
    for (const auto& s : shipped()) {
        if (s.code != QLatin1String("ar") && s.code != QLatin1String("ur")) continue;
        int seen = 0;
        for (const auto& [key, entry] : s.load.table.entries)
            for (const QString& text : {entry.text, entry.rows[0], entry.rows[1], entry.rows[2]})
                for (auto it = field.globalMatch(text); it.hasNext();) {
                    const auto m = it.next();
                    ++seen;
                    EXPECT_TRUE(m.capturedStart() > 0 && text[m.capturedStart() - 1] == lrm &&
                                m.capturedEnd() < text.size() && text[m.capturedEnd()] == lrm)
                        << s.code.toStdString() << ": " << key;
                }
        EXPECT_GT(seen, 40) << s.code.toStdString();
    }
}

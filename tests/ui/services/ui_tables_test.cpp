/*
 * Checks the constant tables behind the results view, menus, file opening and licence list,
 * together with the small lookups that read them. The lookup tests concentrate on the edges: what
 * an unknown kind, action, step or ending gives back, and how ties are ordered. The last test
 * gathers text keys from many of these tables and confirms that the English catalogue has a
 * wording for them, so a new row with a mistyped key fails there.
 */
#include "i18n/catalogue.h"
#include "ui/services/card_tables.h"
#include "ui/services/components_table.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/desktop_open.h"
#include "ui/services/extension_lists.h"
#include "ui/services/shortcut_hints.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

using namespace plx_ui;

TEST(DetectKinds, LabelSetsDecideTabCopiesAndAutomaticMarking) {
    struct Row {
        const char16_t* label;
        bool unsure, copies, no_autodelete, time_grouped;
    };
    // The four answers are independent of one another: "audio" is both unsure and a copy, "burst"
    // is neither but is grouped by time. Every label listed here bars automatic deletion, even one
    // that belongs to no other set, such as "unreadable-label"; an empty label is what permits it.
    const Row rows[] = {
        {u"gps", false, false, true, false},
        {u"audio", true, true, true, false},
        {u"filename", false, true, true, false},
        {u"burst", false, false, true, true},
        {u"same-moment", true, false, true, true},
        {u"raw+jpeg", false, true, true, false},
        {u"unreadable-label", false, false, true, false},
        // A plain duplicate set has no label at all.
        {u"", false, false, false, false},
    };
    for (const Row& r : rows) {
        const QStringView label(r.label);
        EXPECT_EQ(is_unsure_tab_label(label), r.unsure) << label.toString().toStdString();
        EXPECT_EQ(is_copy_label(label), r.copies) << label.toString().toStdString();
        EXPECT_EQ(is_no_autodelete_label(label), r.no_autodelete) << label.toString().toStdString();
        EXPECT_EQ(is_time_grouped_label(label), r.time_grouped) << label.toString().toStdString();
    }
}

TEST(DetectKinds, ColoursAndTheDetectionBarOrder) {
    EXPECT_EQ(DETECT_KIND_ORDER.front().kind, u"exact");
    EXPECT_EQ(DETECT_KIND_ORDER.back().kind, u"unverified");
    EXPECT_EQ(detect_kind_color(u"raw+jpeg"), u"#38BDF8");
    // A kind missing from the table is drawn as "similar" is.
    EXPECT_EQ(detect_kind_color(u"holiday"), detect_kind_color(u"similar"));

    using Counts = std::vector<std::pair<QString, int>>;
    // Joins the ordered kinds into one text, so a wrong order is readable in the failure message.
    const auto order = [](const Counts& counts) {
        QStringList out;
        for (const QString& k : order_detect_kinds(counts)) out << k;
        return out.join(u',');
    };
    EXPECT_EQ(order({{"burst", 3}, {"exact", 3}}), "exact,burst");
    EXPECT_EQ(order({{"burst", 4}, {"exact", 3}}), "burst,exact");
    // Higher counts come first, and equal counts follow the order of DETECT_KIND_ORDER. Here
    // "audio" has 1 and goes last; among the kinds with 2, "unverified" is the last entry of the
    // table but still precedes "mystery" and "zzz", which are not in it.
    EXPECT_EQ(order({{"mystery", 2}, {"unverified", 2}, {"zzz", 2}, {"audio", 1}}), "unverified,mystery,zzz,audio");
}

TEST(DetectKinds, AutomaticMarkingStaysWithinTheCardsFiles) {
    EXPECT_EQ(auto_mark_reach(150, 129), std::nullopt);   // the 130th file keeps: the set is left alone
    // The second argument is the zero-based position of the file to keep. Position 119 is the
    // 120th file, the last one within reach, so marking may cover 120 of the 150. A smaller set is
    // covered whole, as the 5 below shows.
    EXPECT_EQ(auto_mark_reach(150, 119), 120);
    EXPECT_EQ(auto_mark_reach(5, 0), 5);
}

TEST(DetectKinds, ResultsViewKeys) {
    // The unit is appended to the key and the result is used if such a variant exists, so callers
    // can pass any key without checking first.
    EXPECT_EQ(view_unit_key("pn_f_total", u"_groups"), "pn_f_total_groups");
    EXPECT_EQ(view_unit_key("reviewed_n_sets", u"_files"), "reviewed_n_sets_files");
    // No such variant: the plain key.
    EXPECT_EQ(view_unit_key("summary", u"_files"), "summary");
    EXPECT_EQ(scan_step_of(u"deep"), 3);
    EXPECT_EQ(scan_step_of(u"sleep"), std::nullopt);
    // The catalogue key is not built from the logged word ("consolidate" against
    // "act_consolidated"), so it has to come from the table. A word without a row gives a null
    // pointer, which the caller must test for.
    EXPECT_STREQ(log_action_key(u"consolidate"), "act_consolidated");
    EXPECT_EQ(log_action_key(u"burned"), nullptr);
}

TEST(ShortcutHints, MenuEntriesAndUnknownActions) {
    // In a Qt menu the part of the text after a tab is drawn in the shortcut column.
    EXPECT_EQ(menu_text_with_hint("Compare", u"compare"), "Compare\tCtrl + D");
    EXPECT_EQ(shortcut_hint(u"settings"), u"Ctrl + ,");
    // No row, no hint: the text alone.
    EXPECT_TRUE(shortcut_hint(u"dance").isEmpty());
    EXPECT_EQ(menu_text_with_hint("Dance", u"dance"), "Dance");
}

TEST(ExtensionLists, EndingsAreLowerCaseDottedAndDistinct) {
    QSet<QString> seen;
    for (QStringView e : NEVER_SHELL_OPEN) {
        EXPECT_TRUE(e.startsWith(u'.') && e == e.toString().toLower()) << e.toString().toStdString();
        seen.insert(e.toString());
    }
    // The set swallows repeats, so equal sizes prove that no ending is listed twice.
    EXPECT_EQ(seen.size(), qsizetype(NEVER_SHELL_OPEN.size()));
}

TEST(ExtensionLists, WhatMayBeOpenedShownOrTurnedUpright) {
    struct Row {
        const char* path;
        bool refused;
    };
    // The ending is taken from the name as the system would see it. Windows ignores trailing
    // spaces and dots, so "setup.exe " and "setup.exe." still count as programs. A leading dot, as
    // in ".bashrc", starts a name and not an ending, and in "C:\\x.dir\\notes" the dot belongs to
    // the folder. A file without an ending is not refused.
    const Row rows[] = {
        {"report.PDF", false}, {"setup.EXE", true},  {"budget.docm", true}, {"setup.exe ", true},
        {"setup.exe.", true},  {"README", false},    {".bashrc", false},    {"C:\\x.dir\\notes", false},
        {"run.desktop", true}, {"disk.ISO", true},   {"photo.jpg", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(is_never_shell_open(_shell_ext(QString::fromUtf8(r.path))), r.refused) << r.path;
    EXPECT_TRUE(is_app_only_decode(u".svgz"));
    EXPECT_FALSE(is_app_only_decode(u".png"));
    EXPECT_TRUE(is_qt_orient(u".jpe"));
    EXPECT_FALSE(is_qt_orient(u".png"));
}

TEST(ComponentsTable, EveryRowIsCompleteWithAWebAddress) {
    QSet<QString> names;
    for (const ThirdPartyComponent& c : THIRD_PARTY_LICENSES) {
        EXPECT_FALSE(c.component.isEmpty() || c.licence.isEmpty() || c.role.isEmpty());
        // Strict mode rejects a malformed address, where the default tolerant mode would quietly
        // correct some mistakes.
        const QUrl url(c.address.toString(), QUrl::StrictMode);
        EXPECT_TRUE(url.isValid() && url.scheme() == u"https") << c.address.toString().toStdString();
        names.insert(c.component.toString());
    }
    EXPECT_EQ(names.size(), qsizetype(THIRD_PARTY_LICENSES.size()));
    EXPECT_EQ(THIRD_PARTY_LICENSES.front().component, u"Qt 6");
}

TEST(UiTables, EveryTextKeyIsInTheEnglishCatalogue) {
    // The tables hold their keys as C strings or as string views, so they are copied into one list
    // of std::string first and looked up together below.
    std::vector<std::string> keys;
    for (const DetectKind& k : DETECT_KIND_ORDER) keys.emplace_back(k.name_key);
    // Here the level itself serves as the text key, so renaming a level also needs a new catalogue
    // entry.
    for (const Confidence& c : CONF_COLOR) keys.push_back(c.level.toString().toStdString());
    for (const char* k : BUSY_HERO_KEYS) keys.emplace_back(k);
    for (const char* k : BUSY_SUBHERO_KEYS) keys.emplace_back(k);
    for (const char* k : VIEW_UNIT_KEYS) keys.emplace_back(k);
    for (const char* k : SCAN_STEPS) keys.emplace_back(k);
    for (const auto& [word, key] : LOG_ACTION_KEYS) keys.emplace_back(key);
    for (const ListColumn& c : LIST_COLS)
        if (c.heading_key) keys.emplace_back(c.heading_key);
    // The short and the full property lists are both walked, headings as well as the properties
    // under them, because a key may occur in just one of them.
    for (const auto* groups : {&PROP_GROUPS, &PROP_GROUPS_FULL})
        for (const PropGroup& g : *groups) {
            keys.emplace_back(g.heading_key);
            for (const char* p : g.properties) keys.emplace_back(p);
        }
    for (int o = 1; o <= 8; ++o)
        if (const char* k = orient_word_key(o)) keys.emplace_back(k);
    // age_rung picks its key from a number of days, so sample ages are fed to it instead of
    // reading a table.
    for (long long days : {2, 20, 100, 400}) keys.emplace_back(age_rung(days).key);
    // These keys are typed in by hand, not gathered from a table, so another key of this sort is
    // covered only once it is added here.
    for (const char* k : {"licenses_title", "licenses_intro", "licenses_full", "hist_cut_note", "t_folders_next_scan",
                          "compare", "open_website", "open_failed_manually", "toast_open_failed",
                          "toast_open_refused", "tt_watch_interval", "w_cap_broken", "find_edited"})
        keys.emplace_back(k);

    const plx_i18n::Table& en = plx_i18n::catalogue().table(plx_i18n::ENGLISH);
    for (const std::string& key : keys) {
        const auto it = en.entries.find(key);
        // An entry with an empty text fails just like a missing one. The check does not stop the
        // loop, so one run reports all the bad keys.
        EXPECT_TRUE(it != en.entries.end() && !it->second.text.isEmpty()) << key;
    }
    // The tooltips these services look up by their English wording.
    for (const char* english :
         {"Mark",
          "Your system reports changes as they happen, so new files are found within seconds and this interval is "
          "only a periodic double-check (at least a few hours apart).",
          "Finds cropped, filtered and heavily edited copies the normal scan\nmisses, and adds them to the results. "
          "Slower on the first run.",
          "AI matching is unavailable — it needs the OpenCV library, the Eigen library and the AI model file {file} in "
          "the folder {folder}."})
        EXPECT_TRUE(en.tooltip_english.contains(QString::fromUtf8(english))) << english;
}

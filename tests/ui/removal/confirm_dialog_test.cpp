// The removal confirmation driven as a user would, with a fake window,
// disks, picker and screen: what it says per route, what blocks the confirm
// button, the folder ticks and what it hands back.

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/fake_system_probes.h"
#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "support/widget_application.h"
#include "core/path_text.h"
#include "core/probes.h"
#include "ui/kit/kit_rows.h"
#include "ui/kit/message_texts.h"
#include "ui/kit/picks.h"
#include "ui/removal/confirm_test_support.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace plx_ui;
using plx_i18n::tr;
using plx_test::card;
using plx_test::FakeConfirmWindow;

namespace {

constexpr std::int64_t MIB = 1 << 20;

std::vector<MiniCard> cards_in(const plx_test::TempTree& tree, const QString& folder, int n, std::int64_t size = 1000) {
    std::vector<MiniCard> out;
    for (int i = 0; i < n; ++i) out.push_back(card(tree.path(QStringLiteral("%1/f%2.jpg").arg(folder).arg(i)), size));
    return out;
}

QStringList paths_of(const std::vector<MiniCard>& cards) {
    QStringList out;
    for (const MiniCard& c : cards) out << c.info->path;
    return out;
}

void press_key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

void click(QWidget* w) {
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

bool shown(const QWidget* w) { return w && w->isVisibleTo(w->window()); }

void select(DeleteConfirmDialog& dlg, const QString& route) { dlg.widgets().routes->set_key(route, true); }

// ---- Routes and texts ----------------------------------------------------------------------------

TEST(ConfirmDialog, EachRouteHasItsHeaderNoteAndButton) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    const QString out = tree.mkdir("out");
    DeleteConfirmDialog dlg(cards_in(tree, "a", 3, 1024), &win, "bin", out, false, plx_test::seams());
    const auto& w = dlg.widgets();
    EXPECT_EQ(w.routes->keys(), (QStringList{"copy", "zip", "bin", "quarantine", "folder", "link"}));
    struct Row {
        const char* route;
        QString header;
        QString button;
        const char* style;
    };
    const Row rows[] = {
        {"bin", "Remove 3 files (3.0 KB) → Recycle Bin?", "Remove 3 files", "Danger"},
        {"quarantine", "Remove 3 files (3.0 KB) → Quarantine folder?", "Remove 3 files", "Danger"},
        {"folder", "Move 3 files (3.0 KB) → " + out + "?", "Move 3 files", "Danger"},
        {"copy", "Copy 3 files (3.0 KB) → " + out + "?", "Copy 3 files", "PrimaryAction"},
        {"link", "Replace 3 files (3.0 KB) with links to the copies you keep?", "Replace 3 files", "Danger"},
    };
    for (const Row& r : rows) {
        select(dlg, r.route);
        EXPECT_EQ(dlg.kind(), r.route);
        EXPECT_EQ(w.header->text(), r.header) << r.route;
        EXPECT_EQ(w.confirm->text(), r.button) << r.route;
        EXPECT_TRUE(w.confirm->isEnabled()) << r.route;
        EXPECT_EQ(w.confirm->objectName(), r.style) << r.route;
        EXPECT_EQ(shown(w.keep_line), QString(r.style) == "Danger") << r.route;
        EXPECT_EQ(shown(w.dest_section), QString(r.route) == "folder" || QString(r.route) == "copy") << r.route;
    }
    select(dlg, "quarantine");
    EXPECT_EQ(w.note->text(), tr("files_moved_note").replace("{dest}", "Quarantine folder"));
    select(dlg, "copy");
    EXPECT_TRUE(shown(w.free_chip));
    EXPECT_EQ(w.free_chip->text(), "Deleting would free 3.0 KB.");
    EXPECT_FALSE(shown(w.undo_line));
    // One file takes the one-forms.
    DeleteConfirmDialog one({card(tree.path("a/x.jpg"), 10)}, &win, "folder", out, false, plx_test::seams());
    EXPECT_EQ(one.widgets().header->text(), "Move 1 file (10 B) → " + out + "?");
    EXPECT_EQ(one.widgets().confirm->text(), "Move 1 file");
}

TEST(ConfirmDialog, SecureEraseNeverPromisesRecovery) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    win.secure_delete = true;
    DeleteConfirmDialog dlg(cards_in(tree, "a", 2), &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    struct Row {
        const char* route;
        bool undo;
        bool erase_note;
    };
    const Row rows[] = {{"bin", false, true}, {"link", false, true}, {"folder", true, false}};
    for (const Row& r : rows) {
        select(dlg, r.route);
        EXPECT_EQ(shown(w.undo_line), r.undo) << r.route;
        EXPECT_EQ(w.note->text().contains(tr("dl_erase_why")), r.erase_note) << r.route;
    }
    select(dlg, "bin");
    EXPECT_EQ(w.header->text(), "Remove 2 files (1.9 KB) → " + tr("act_erased") + "?");
    const QStringList keys = w.routes->keys();
    // The bin and the quarantine both erase: one row says so by what it does.
    EXPECT_FALSE(keys.contains("quarantine"));
    ASSERT_TRUE(keys.contains("bin"));
    EXPECT_EQ(w.routes->picks()[std::size_t(keys.indexOf("bin"))]->toolTip(), tr("dl_erase_why"));
    QStringList titles;
    for (QLabel* l : w.routes->findChildren<QLabel*>()) titles << l->text();
    EXPECT_TRUE(titles.contains(tr("dl_erase_row")));
    EXPECT_FALSE(titles.contains(tr("ss_sum_dest_bin")));
    EXPECT_EQ(w.routes->picks()[std::size_t(keys.indexOf("link"))]->toolTip(), tr("dl_link_why_erase"));
    EXPECT_EQ(w.routes->picks()[std::size_t(keys.indexOf("folder"))]->toolTip(), tr("dl_folder_why"));
    // The removing group has no "recoverable" caption.
    for (QLabel* l : w.routes->findChildren<QLabel*>()) EXPECT_NE(l->text(), tr("dl_group_removes"));

    win.secure_delete = false;
    DeleteConfirmDialog plain(cards_in(tree, "a", 2), &win, "bin", {}, false, plx_test::seams());
    EXPECT_TRUE(shown(plain.widgets().undo_line));
    EXPECT_EQ(plain.widgets().note->text(), tr("recycle_note"));
}

// The link route counts the files it can link and the others apart, by
// where the others go: erased under secure erase, else the bin, else the
// quarantine. Every file linkable keeps the plain texts and the undo line.
TEST(ConfirmDialog, TheLinkRouteCountsLinksAndTheOthersApart) {
    plx_test::TempTree tree;
    struct Case {
        const char* name;
        bool erase, bin;
        int linkable;   // of 3
        const char* header;
        const char* button;
        bool undo;
    };
    const Case cases[] = {
        {"split_erase", true, true, 1, "Replace 1 of 3 files with links and erase the other 2 for good (2.9 KB)?",
         "Link 1 · Erase 2", false},
        {"split_bin", false, true, 2, "Replace 2 of 3 files with links and send the other 1 to the Recycle Bin (2.9 KB)?",
         "Link 2 · Recycle 1", true},
        {"split_quarantine", false, false, 1,
         "Replace 1 of 3 files with links and move the other 2 to the quarantine folder (2.9 KB)?", "Link 1 · Quarantine 2",
         true},
        {"all_linked_erase", true, true, 3, "Replace 3 files (2.9 KB) with links to the copies you keep?", "Replace 3 files",
         true},
        {"none_linked_erase", true, true, 0, "Remove 3 files (2.9 KB) → Erased?", "Remove 3 files", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConfirmWindow win;
        win.secure_delete = c.erase;
        const std::vector<MiniCard> cards = cards_in(tree, "a", 3);
        win.linkable = QSet<QString>();
        for (int i = 0; i < c.linkable; ++i) win.linkable->insert(plx_const::normpath_key(cards[std::size_t(i)].info->path));
        ConfirmSeams s = plx_test::seams();
        s.bin_available = [bin = c.bin] { return bin; };
        DeleteConfirmDialog dlg(cards, &win, "link", {}, false, s);
        const auto& w = dlg.widgets();
        EXPECT_EQ(w.header->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(w.confirm->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(shown(w.undo_line), c.undo);
        EXPECT_EQ(w.note->text().contains(QStringLiteral("Linked: %1").arg(c.linkable)), c.linkable > 0) << w.note->text().toStdString();
        EXPECT_FALSE(c.erase && w.note->text().contains(tr("ss_sum_dest_bin"))) << w.note->text().toStdString();
    }
}

// Without a window every read gives its default: threshold 200, no set
// count, no set numbers, the backup button offered, no scanned folders.
TEST(ConfirmDialog, WithoutAWindowEveryReadGivesItsDefault) {
    plx_test::TempTree tree;
    DeleteConfirmDialog dlg(cards_in(tree, "p", 3, 1024), nullptr, "copy", tree.mkdir("out"), false, plx_test::seams());
    const auto& w = dlg.widgets();
    EXPECT_EQ(w.scale->text(), "3.0 KB");
    EXPECT_EQ(w.ack, nullptr);
    ASSERT_TRUE(w.zip_first);
    EXPECT_FALSE(shown(w.in_scan_row));
    EXPECT_TRUE(w.confirm->isEnabled());
    EXPECT_EQ(dlg.kind(), "copy");
    // A card without a record counts as an empty file: it goes, but with no
    // folder of its own it is never handed back once the tree exists.
    std::vector<MiniCard> with_empty = cards_in(tree, "p", 1);
    with_empty.push_back(MiniCard{});
    DeleteConfirmDialog odd(with_empty, nullptr, "folder", tree.path("out"), false, plx_test::seams());
    EXPECT_EQ(odd.going_count(), 2);
    EXPECT_EQ(paths_of(odd.kept_cards()), QStringList{with_empty[0].info->path});
}

TEST(ConfirmDialog, WithoutADataHomeOnlyTheWaysThatNeedNoneAreOfferedAndTheDialogSaysSo) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    for (const bool bin : {true, false}) {
        SCOPED_TRACE(bin ? "with a bin" : "without a bin");
        auto s = plx_test::seams();
        s.bin_available = [bin] { return bin; };
        s.quarantine_unavailable = [] { return std::optional<QString>(QStringLiteral("no data folder here")); };
        DeleteConfirmDialog dlg(cards_in(tree, "a", 2), &win, "quarantine", tree.mkdir("out"), false, s);
        const auto& w = dlg.widgets();
        EXPECT_EQ(w.routes->keys(), bin ? (QStringList{"copy", "zip", "bin", "folder", "link"})
                                        : (QStringList{"copy", "zip", "folder", "link"}));
        EXPECT_EQ(dlg.kind(), bin ? "bin" : "folder");
        ASSERT_NE(w.no_quarantine, nullptr);
        EXPECT_TRUE(shown(w.no_quarantine));
        EXPECT_TRUE(w.no_quarantine->text().contains(QStringLiteral("no data folder here")));
        EXPECT_EQ(w.zip_first, nullptr) << "the backup needs the data folder too";
    }
    DeleteConfirmDialog usual(cards_in(tree, "b", 2), &win, "bin", tree.mkdir("out2"), false, plx_test::seams());
    EXPECT_EQ(usual.widgets().no_quarantine, nullptr);
}

TEST(ConfirmDialog, SinglesModeAndASystemWithoutABin) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    auto s = plx_test::seams();
    s.bin_available = [] { return false; };
    DeleteConfirmDialog dlg(cards_in(tree, "a", 2), &win, "bin", tree.mkdir("out"), true, s);
    const auto& w = dlg.widgets();
    EXPECT_EQ(w.routes->keys(), (QStringList{"copy", "zip", "quarantine", "folder", "link"}));
    EXPECT_EQ(dlg.kind(), "quarantine");
    for (const char* route : {"copy", "zip", "quarantine", "folder", "link"}) {
        select(dlg, route);
        const bool removing = QString(route) != "copy" && QString(route) != "zip";
        EXPECT_FALSE(shown(w.keep_line)) << route;
        EXPECT_TRUE(shown(w.singles_box)) << route;
        EXPECT_EQ(shown(w.singles_warn), removing) << route;
    }
}

// ---- Partition: blocked, offline, nothing going --------------------------------------------------

TEST(ConfirmDialog, BlockedFilesAreNamedAndNeverHandedBack) {
    plx_test::TempTree tree;
    const QString zip = tree.write("z/pack.zip", "PK");
    FakeConfirmWindow win;
    std::vector<MiniCard> cards = cards_in(tree, "a", 3);
    cards.push_back(card(zip + ">inner/photo.jpg"));
    win.protected_paths.insert(cards[1].info->path);
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    EXPECT_EQ(dlg.going_count(), 2);
    EXPECT_EQ(w.header->text(), "Remove 2 files (1.9 KB) → Recycle Bin?");
    EXPECT_EQ(w.blocked->text(), "⚠  2 marked files can never be removed — 1 inside an archive, 1 protected");
    EXPECT_FALSE(shown(w.blocked_list));
    w.show_list->click();
    EXPECT_TRUE(shown(w.blocked_list));
    EXPECT_EQ(paths_of(dlg.kept_cards()), (QStringList{cards[0].info->path, cards[2].info->path}));

    // Everything blocked: nothing can be confirmed, the warnings still show.
    win.protected_paths = {cards[0].info->path, cards[1].info->path, cards[2].info->path};
    DeleteConfirmDialog none(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& n = none.widgets();
    EXPECT_EQ(n.header->text(), "Nothing here can be removed");
    EXPECT_FALSE(shown(n.routes));
    EXPECT_FALSE(shown(n.where_caption));
    EXPECT_FALSE(shown(n.note));
    EXPECT_FALSE(n.confirm->isEnabled());
    EXPECT_EQ(n.confirm->text(), "Nothing is ticked");
    EXPECT_TRUE(shown(n.right_column));
    EXPECT_EQ(n.blocked->text(), "⚠  4 marked files can never be removed — 1 inside an archive, 3 protected");
    EXPECT_FALSE(n.tiles || n.file_list);
    EXPECT_TRUE(none.kept_cards().empty());
}

// Drive C: is connected; F: is not; the volume lookup of G: fails. C: has a
// bin of 1,000 MiB holding 900, D: deletes at once.
class WindowsDrives : public ::testing::Test {
protected:
    void SetUp() override {
        fake.windows = true;
        fake.cwd = std::nullopt;   // a relative path cannot be looked up
        fake.volume_path = [](const QString& p) -> std::optional<QString> { return p.left(2) + u'\\'; };
        for (const char* d : {"C", "D"}) {
            const QString root = QString(d) + ":\\";
            fake.volume_names[root] = QString("\\\\?\\Volume{%1}\\").arg(d);
            fake.set_status(root, plx_test::dir_status());
        }
        fake.bin_registry["{C}"] = {1000, 0};
        fake.bin_registry["{D}"] = {1000, 1};
        fake.bin_contents["C:\\"] = {900 * MIB, 3};
        scope.emplace(&fake);
        plx_const::forget_recycle_bin_state();
    }
    void TearDown() override {
        plx_const::forget_recycle_bin_state();
        scope.reset();
    }
    plx_test::FakeSystemProbes fake;
    std::optional<plx_test::FakeProbeScope> scope;
};

TEST_F(WindowsDrives, OfflineDrivesShortfallsAndFailingLookups) {
    FakeConfirmWindow win;
    win.confirm_over = 3;
    const std::vector<MiniCard> cards = {card("C:\\p\\a.jpg", 150 * MIB), card("F:\\x\\b.jpg", 5),
                                         card("F:\\x\\c.jpg", 5), card("D:\\q\\d.jpg", 10),
                                         card("r\\e.jpg", 20)};
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    // F: is offline: named, not counted, not handed back. The file whose
    // volume cannot be looked up is neither blocked nor offline.
    EXPECT_EQ(dlg.going_count(), 3);
    ASSERT_EQ(w.offline_lines.size(), 1u);
    EXPECT_EQ(w.offline_lines[0]->text(),
              "⚠  Drive F: is not connected.  2 of the marked files are on it — they are left where they are; the "
              "rest are unaffected.");
    EXPECT_EQ(paths_of(dlg.kept_cards()), (QStringList{"C:\\p\\a.jpg", "D:\\q\\d.jpg", "r\\e.jpg"}));

    // C: lacks room in its bin, D: deletes at once; the relative path gives no line.
    QStringList lines;
    for (QLabel* l : w.tight_box->findChildren<QLabel*>()) lines << l->text();
    EXPECT_EQ(lines, (QStringList{"⚠  " + tr("confirm_bin_tight")
                                              .replace("{drive}", "C:\\")
                                              .replace("{free}", "100.0 MB")
                                              .replace("{size}", "150.0 MB"),
                                  "⚠  " + tr("confirm_bin_tight")
                                              .replace("{drive}", "D:\\")
                                              .replace("{free}", "0 B")
                                              .replace("{size}", "10 B")}));
    EXPECT_TRUE(shown(w.tight_box));
    EXPECT_EQ(w.ack->text(), tr("confirm_big_ack_quar"));
    select(dlg, "link");
    EXPECT_FALSE(shown(w.tight_box));
    EXPECT_EQ(w.ack->text(), tr("confirm_big_ack"));

}

TEST_F(WindowsDrives, RoomBoundaryNamesTheDrive) {
    FakeConfirmWindow win;
    plx_test::FakeDisks disks;
    const std::int64_t need = 3 * 1000;
    auto s = plx_test::seams();
    s.same_volume = [](const QString& f, const QString& d) { return f.left(2) == d.left(2); };
    struct Row {
        const char* name;
        std::int64_t free;
        bool enabled;
    };
    const Row rows[] = {{"exactly need + 64 MiB", need + 64 * MIB, true}, {"one byte less", need + 64 * MIB - 1, false}};
    for (const Row& r : rows) {
        disks.usage = {{"D:", {r.free, 1LL << 40}}};
        s.disk_usage = disks.seam();
        const std::vector<MiniCard> cards = {card("C:\\p\\a.jpg"), card("C:\\p\\b.jpg"), card("C:\\p\\c.jpg")};
        DeleteConfirmDialog dlg(cards, &win, "bin", "D:\\out", false, s);
        const auto& w = dlg.widgets();
        for (const char* route : {"copy", "folder"}) {
            select(dlg, route);
            EXPECT_EQ(w.confirm->isEnabled(), r.enabled) << r.name << " " << route;
            EXPECT_EQ(shown(w.room_row), !r.enabled) << r.name << " " << route;
            if (!r.enabled) {
                EXPECT_EQ(w.confirm->text(), "Not enough room on D:");
                EXPECT_TRUE(w.room_row->text().contains("D: has")) << w.room_row->text().toStdString();
            }
        }
        EXPECT_TRUE(shown(w.cross_row));
        EXPECT_FALSE(shown(w.no_space_line));
    }
}

// The bin prober is asked again, with the going files left, at the first bin
// sync after folder unticks; a failing recheck keeps the earlier lines.
TEST(ConfirmDialog, ShortfallLinesAreRecheckedAfterUnticks) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    auto s = plx_test::seams();
    auto calls = std::make_shared<int>(0);
    auto fail = std::make_shared<bool>(false);
    s.bin_shortfalls = [calls, fail](const plx_models::PhotoList& going) {
        ++*calls;
        if (*fail) throw std::runtime_error("shell gone");
        std::map<QString, std::int64_t> wanted;
        for (const auto& p : going) wanted[p->path.section('/', -3, -3)] += p->size;
        std::vector<BinShortfall> rows;
        for (const auto& [root, bytes] : wanted) rows.push_back({root, bytes, 0});
        return rows;
    };
    std::vector<MiniCard> cards = cards_in(tree, "vol1/a", 2);
    for (const MiniCard& c : cards_in(tree, "vol2/b", 1)) cards.push_back(c);
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, s);
    const auto& w = dlg.widgets();
    auto lines = [&w] {
        QStringList out;
        for (QLabel* l : w.tight_box->findChildren<QLabel*>()) out << l->text().section(' ', 6, 6);
        return out;
    };
    EXPECT_EQ(lines(), (QStringList{"vol1", "vol2"}));
    EXPECT_EQ(*calls, 1);
    QTreeWidgetItem* vol2 = nullptr;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i)
        if (w.tree->topLevelItem(i)->text(0).endsWith("vol2/b")) vol2 = w.tree->topLevelItem(i);
    ASSERT_TRUE(vol2);
    vol2->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(lines(), (QStringList{"vol1"}));
    EXPECT_EQ(*calls, 2);
    select(dlg, "folder");   // not rechecked away from the bin route
    vol2->setCheckState(0, Qt::Checked);
    EXPECT_EQ(*calls, 2);
    *fail = true;
    select(dlg, "bin");
    EXPECT_EQ(*calls, 3);
    EXPECT_EQ(lines(), (QStringList{"vol1"}));
    EXPECT_TRUE(shown(w.tight_box));
}

// ---- Destination checks --------------------------------------------------------------------------

TEST(ConfirmDialog, DestinationChecksAndTheirReasons) {
    plx_test::TempTree tree;
    const QString same = tree.mkdir("vol1/dest");
    const QString other = tree.mkdir("vol2/dest");
    const QString locked = tree.mkdir("vol2/locked");
    const QString scanned = tree.mkdir("vol2/scanned");
    const QString inside = tree.mkdir("vol2/scanned/sub");
    const QString missing = tree.path("vol2/not/yet");
    FakeConfirmWindow win;
    win.scanned_folders = QStringList{scanned};
    plx_test::FakeDisks disks;
    disks.usage = {{tree.path("vol1"), {0, 1LL << 30}}, {tree.path("vol2"), {10LL << 30, 20LL << 30}}};
    auto s = plx_test::seams();
    s.disk_usage = disks.seam();
    s.write_probe = [locked](const QString& folder) { return folder != locked; };
    const auto cards = cards_in(tree, "vol1/photos", 2, 5 * MIB);
    struct Row {
        const char* name;
        const char* route;
        QString dest;
        QString reason;   // empty: enabled
        bool no_space, room, writable_row, in_scan, cross;
    };
    const Row rows[] = {
        {"no destination", "folder", "", "Choose a folder first", false, false, false, false, false},
        {"no zip chosen", "zip", "", "Choose a ZIP file first", false, false, false, false, false},
        {"same-volume move needs nothing", "folder", same, "", true, false, false, false, false},
        {"same-volume copy needs all", "copy", same, "Not enough room on " + _elide_middle(same, 24), false, true,
         false, false, false},
        {"move across", "folder", other, "", false, false, false, false, true},
        {"not writable", "copy", locked, "Choose a writable folder", false, false, true, false, false},
        {"inside a scanned folder warns only", "copy", inside, "", false, false, false, true, false},
        {"missing folder: writable, no room check", "copy", missing, "", false, false, false, false, false},
    };
    for (const Row& r : rows) {
        DeleteConfirmDialog dlg(cards, &win, r.route, r.dest, false, s);
        select(dlg, r.route);
        const auto& w = dlg.widgets();
        EXPECT_EQ(w.confirm->isEnabled(), r.reason.isEmpty()) << r.name;
        if (!r.reason.isEmpty()) EXPECT_EQ(w.confirm->text(), r.reason) << r.name;
        EXPECT_EQ(shown(w.no_space_line), r.no_space) << r.name;
        EXPECT_EQ(shown(w.room_row), r.room) << r.name;
        EXPECT_EQ(shown(w.writable_row), r.writable_row) << r.name;
        EXPECT_EQ(shown(w.in_scan_row), r.in_scan) << r.name;
        EXPECT_EQ(shown(w.cross_row), r.cross) << r.name;
    }
}

TEST(ConfirmDialog, SpaceRowFollowsTheRouteAndProbesEachPathOnce) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    const QString data_home = plx_const::folder_part(plx_const::QUARANTINE_DIR());
    ASSERT_TRUE(QFileInfo(data_home).isDir());
    plx_test::FakeDisks disks;
    disks.usage = {{data_home, {750, 1000}}, {tree.path("vol2"), {200, 800}}};
    auto s = plx_test::seams();
    s.disk_usage = disks.seam();
    const QString dest = tree.mkdir("vol2/out");
    DeleteConfirmDialog dlg(cards_in(tree, "vol1/p", 2), &win, "quarantine", dest, false, s);
    const auto& w = dlg.widgets();
    // The quarantine folder does not exist yet: its nearest existing
    // ancestor's disk is shown.
    ASSERT_FALSE(QFileInfo::exists(plx_const::QUARANTINE_DIR()));
    EXPECT_TRUE(shown(w.space_row));
    EXPECT_EQ(w.space_bar->value(), 25);
    EXPECT_EQ(w.space_free->text(), "750 B free");
    select(dlg, "copy");
    EXPECT_EQ(w.space_bar->value(), 75);
    // The real volume of the going files answers nothing here: no row.
    select(dlg, "bin");
    EXPECT_FALSE(shown(w.space_row));
    const int after_settling = dlg.usage_queries();
    for (const char* route : {"copy", "zip", "bin", "quarantine", "folder", "link", "copy"}) select(dlg, route);
    EXPECT_EQ(dlg.usage_queries(), after_settling);
    EXPECT_EQ(disks.asked->size(), after_settling);
    EXPECT_EQ(QSet<QString>(disks.asked->begin(), disks.asked->end()).size(), disks.asked->size());
}

TEST(ConfirmDialog, FailingProbesGiveTheSafeOutcomes) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    const QString dest = tree.mkdir("vol2/out");
    auto s = plx_test::seams();
    s.disk_usage = [](const QString&) -> std::optional<DiskUsage> { throw std::runtime_error("statvfs failed"); };
    s.write_probe = [](const QString&) -> bool { throw std::runtime_error("EIO"); };
    DeleteConfirmDialog dlg(cards_in(tree, "vol1/p", 2), &win, "copy", dest, false, s);
    const auto& w = dlg.widgets();
    EXPECT_EQ(w.confirm->text(), "Choose a writable folder");
    EXPECT_TRUE(shown(w.writable_row));
    EXPECT_FALSE(shown(w.space_row));
    // The usage query alone failing: no space row and no room check.
    s.write_probe = [](const QString&) { return true; };
    DeleteConfirmDialog usage_fails(cards_in(tree, "vol1/p", 2), &win, "copy", dest, false, s);
    EXPECT_TRUE(usage_fails.widgets().confirm->isEnabled());
    EXPECT_FALSE(shown(usage_fails.widgets().space_row));
    EXPECT_FALSE(shown(usage_fails.widgets().room_row));
}

TEST(ConfirmDialog, ChoosingADestination) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    const QString a = tree.mkdir("d/a"), b = tree.mkdir("d/b"), c = tree.mkdir("d/c"), d = tree.mkdir("d/d");
    win.recent = QStringList{a, tree.path("d/gone"), a + "/", b, c, d};
    DeleteConfirmDialog dlg(cards_in(tree, "p", 2), &win, "folder", b, false, plx_test::seams());
    const auto& w = dlg.widgets();
    // Skips the repeat of a, the missing folder and the current destination b; stops at three.
    dlg._fill_recent_dests();
    QStringList entries;
    for (QAction* act : w.recent_menu->actions()) entries << act->text();
    EXPECT_EQ(entries, (QStringList{_elide_middle(a, 52), _elide_middle(c, 52), _elide_middle(d, 52)}));
    w.recent_menu->actions()[1]->trigger();
    EXPECT_EQ(dlg.move_dest(), c);
    EXPECT_EQ(w.dest_field->text(), c);

    // A cancelled picker changes nothing; a folder choice is taken.
    dlg._pick_move_dest();
    EXPECT_EQ(dlg.move_dest(), c);
    win.picks = {a};
    dlg._pick_move_dest();
    EXPECT_EQ(dlg.move_dest(), a);
    EXPECT_EQ(win.asked.last(), "folder|" + tr("fd_choose_dest") + "|" + c);

    // To the zip route: a folder is not a ZIP path, so the destination starts over.
    select(dlg, "zip");
    EXPECT_EQ(dlg.move_dest(), "");
    EXPECT_EQ(w.confirm->text(), "Choose a ZIP file first");
    dlg._fill_recent_dests();
    ASSERT_EQ(w.recent_menu->actions().size(), 1);
    EXPECT_EQ(w.recent_menu->actions()[0]->text(), "No recent destinations");
    EXPECT_FALSE(w.recent_menu->actions()[0]->isEnabled());
    // An existing file is refused; a new one is taken.
    const QString taken = tree.write("d/old.zip", "PK");
    win.picks = {taken};
    dlg._pick_move_dest();
    EXPECT_EQ(dlg.move_dest(), "");
    EXPECT_EQ(win.asked.last(), "save|" + tr("fd_save_zip") + "|photos.zip|ZIP (*.zip)");
    win.picks = {tree.path("d/new.zip")};
    dlg._pick_move_dest();
    EXPECT_EQ(dlg.move_dest(), tree.path("d/new.zip"));
    EXPECT_EQ(dlg._dest_dir(), tree.path("d"));
    EXPECT_TRUE(w.confirm->isEnabled());
    select(dlg, "bin");   // the text survives routes without a destination
    select(dlg, "zip");
    EXPECT_EQ(dlg.move_dest(), tree.path("d/new.zip"));
    select(dlg, "copy");
    EXPECT_EQ(dlg.move_dest(), "");

    // The switches write the window at once.
    select(dlg, "folder");
    click(w.keep_tree);
    EXPECT_EQ(win.keep_tree, true);
    click(w.clash_skip);
    EXPECT_EQ(win.clash_skip, true);
}

// ---- Acknowledgement, buttons, keyboard ----------------------------------------------------------

TEST(ConfirmDialog, AcknowledgementThreshold) {
    plx_test::TempTree tree;
    struct Row {
        std::optional<long long> over;
        int files;
        bool tick;
    };
    const Row rows[] = {{std::nullopt, 200, true}, {std::nullopt, 199, false}, {0, 200, true},
                        {5, 5, true},          {5, 4, false},         {-3, 1, true}};
    for (const Row& r : rows) {
        FakeConfirmWindow win;
        win.confirm_over = r.over;
        DeleteConfirmDialog dlg(cards_in(tree, "p", r.files), &win, "bin", tree.mkdir("out"), false, plx_test::seams());
        EXPECT_EQ(dlg.widgets().ack != nullptr, r.tick) << r.files << " over " << r.over.value_or(-99);
    }
    FakeConfirmWindow win;
    win.confirm_over = 3;
    DeleteConfirmDialog dlg(cards_in(tree, "p", 3), &win, "bin", tree.mkdir("out"), false, plx_test::seams());
    const auto& w = dlg.widgets();
    EXPECT_FALSE(w.confirm->isEnabled());
    EXPECT_FALSE(w.zip_first->isEnabled());
    w.ack->setChecked(true);
    EXPECT_TRUE(w.confirm->isEnabled());
    EXPECT_TRUE(w.zip_first->isEnabled());
    w.ack->setChecked(false);
    select(dlg, "folder");
    EXPECT_EQ(w.ack->text(), tr("confirm_big_ack_move"));
    EXPECT_FALSE(w.confirm->isEnabled());
    select(dlg, "copy");   // only removing routes wait for the tick
    EXPECT_FALSE(shown(w.ack));
    EXPECT_FALSE(shown(w.zip_first));
    EXPECT_TRUE(w.confirm->isEnabled());
}

TEST(ConfirmDialog, ZipFirstAndEnterNeverConfirms) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    win.backup_zip = true;
    DeleteConfirmDialog with_backup(cards_in(tree, "p", 2), &win, "bin", {}, false, plx_test::seams());
    EXPECT_EQ(with_backup.widgets().zip_first, nullptr);

    win.backup_zip = false;
    DeleteConfirmDialog dlg(cards_in(tree, "p", 2), &win, "bin", {}, false, plx_test::seams());
    dlg.show();
    press_key(&dlg, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    dlg.widgets().confirm->setFocus();
    press_key(dlg.widgets().confirm, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    DeleteConfirmDialog zip(cards_in(tree, "p", 2), &win, "bin", {}, false, plx_test::seams());
    zip.show();
    zip.widgets().zip_first->click();
    EXPECT_EQ(zip.result(), QDialog::Accepted);
    EXPECT_TRUE(zip.zip_first);
    EXPECT_EQ(zip.kind(), "bin");
}

// ---- Sizing --------------------------------------------------------------------------------------

TEST(ConfirmDialog, WidthAndTileColumnsFollowTheScreen) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    struct Row {
        QSize screen;
        int width;
        int columns;
    };
    const Row rows[] = {{{1000, 800}, 720, 2}, {{1600, 1000}, 900, 3}, {{}, 900, 3}};
    for (const Row& r : rows) {
        DeleteConfirmDialog dlg(cards_in(tree, "p", 7), &win, "bin", {}, false, plx_test::seams(r.screen));
        EXPECT_EQ(dlg.minimumWidth(), r.width);
        EXPECT_EQ(dlg.maximumWidth(), r.width);
        dlg.show();
        QCoreApplication::processEvents();
        QSet<int> xs;
        for (QFrame* tile : dlg.widgets().tile_frames) xs.insert(tile->pos().x());
        EXPECT_EQ(xs.size(), r.columns) << r.screen.width();
    }
}

TEST(ConfirmDialog, TilesUpToTheLimitThenAList) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    DeleteConfirmDialog tiles(cards_in(tree, "p", DeleteConfirmDialog::MAX), &win, "bin", {}, false, plx_test::seams());
    EXPECT_EQ(int(tiles.widgets().tile_frames.size()), DeleteConfirmDialog::MAX);
    EXPECT_EQ(tiles.widgets().file_list, nullptr);

    auto cards = cards_in(tree, "p", DeleteConfirmDialog::MAX + 1, 2048);
    win.set_index = QHash<QString, int>{{plx_const::normpath_key(cards[0].info->path), 1233}};
    win.set_groups = std::vector<QStringList>{{"a"}, {"b"}};
    DeleteConfirmDialog list(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = list.widgets();
    EXPECT_TRUE(w.tile_frames.empty());
    ASSERT_TRUE(w.file_list);
    const QAbstractItemModel* model = w.file_list->model();
    EXPECT_EQ(model->rowCount(), DeleteConfirmDialog::MAX + 1);
    EXPECT_EQ(model->index(0, 0).data().toString(), "f0.jpg");
    EXPECT_EQ(model->index(0, 1).data().toString(), "2.0 KB");
    EXPECT_EQ(model->index(0, 2).data().toString(), "#1,234");
    EXPECT_EQ(model->index(1, 2).data().toString(), "");
    EXPECT_EQ(model->index(0, 0).data(Qt::ToolTipRole).toString(), cards[0].info->path);
    EXPECT_EQ(w.scale->text(), plx_const::human_size(2048 * 29) + "  ·  2 sets");
}

TEST(ConfirmDialog, SteppingThroughRoutesNeverChangesTheHeight) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    win.confirm_over = 2;
    win.secure_delete = false;
    std::vector<MiniCard> cards = cards_in(tree, "p", 3);
    for (const MiniCard& c : cards_in(tree, "q", 2)) cards.push_back(c);
    plx_test::FakeDisks disks;
    disks.usage = {{tree.root(), {1LL << 30, 2LL << 30}}};
    auto s = plx_test::seams();
    s.disk_usage = disks.seam();
    for (QSize screen : {QSize(1600, 1000), QSize(1000, 420)}) {
        DeleteConfirmDialog dlg(cards, &win, "bin", tree.mkdir("out"), true, plx_test::seams(screen));
        dlg.show();
        QCoreApplication::processEvents();
        const int h = dlg.height();
        EXPECT_GE(h, 360);
        for (const QString& route : dlg.widgets().routes->keys()) {
            select(dlg, route);
            QCoreApplication::processEvents();
            EXPECT_EQ(dlg.height(), h) << route.toStdString() << " on " << screen.height();
        }
        EXPECT_EQ(dlg.widgets().left_scroll != nullptr, screen.height() < 600);
    }
}

// ---- The folder breakdown tree -------------------------------------------------------------------

class BreakdownTree : public ::testing::Test {
public:
    // t1/a (3 going of 3 scanned), t2/b/x (2 of 5), t2/b/y (1 of 1), t2/b
    // (1 of its own, not scanned).
    void SetUp() override {
        auto add = [this](const QString& folder, int n, int scanned_n) {
            for (int i = 0; i < n; ++i) cards.push_back(card(tree.path(QString("%1/g%2.jpg").arg(folder).arg(i)), 100));
            for (int i = 0; i < scanned_n; ++i)
                scanned.push_back(plx_models::make_photo({.path = tree.path(QString("%1/g%2.jpg").arg(folder).arg(i))}));
        };
        add("t1/a", 3, 3);
        add("t2/b/x", 2, 5);
        add("t2/b/y", 1, 1);
        add("t2/b", 1, 0);
        win.scanned = scanned;
    }
    QTreeWidgetItem* top(const DeleteConfirmDialog& dlg, const QString& label) {
        QTreeWidget* t = dlg.widgets().tree;
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            if (t->topLevelItem(i)->text(0) == label) return t->topLevelItem(i);
        return nullptr;
    }
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    std::vector<MiniCard> cards;
    plx_models::PhotoList scanned;
};

TEST_F(BreakdownTree, RowsNestUnderTheirParents) {
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    ASSERT_TRUE(w.tree);
    QStringList rows;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* t = w.tree->topLevelItem(i);
        rows << QStringList{t->text(0), t->text(1), t->text(2), t->text(3)}.join('|');
        for (int c = 0; c < t->childCount(); ++c)
            rows << "  " + QStringList{t->child(c)->text(0), t->child(c)->text(1), t->child(c)->text(2)}.join('|');
    }
    EXPECT_EQ(rows, (QStringList{tree.path("t1/a") + "|3|0|300 B", tree.path("t2/b") + "|3|3|300 B", "  x|2|3", "  y|1|0",
                                 tree.path("t2/b") + "|1||100 B"}));
    EXPECT_EQ(w.empties->text(), "⚠  2 folders will be left with nothing.");
    EXPECT_TRUE(w.tree->rootIsDecorated());
}

// For any pattern of ticks, kept_cards() holds the going files of the fully
// ticked leaf folders, in order.
TEST_F(BreakdownTree, KeptCardsFollowTheTicks) {
    struct Row {
        const char* name;
        std::function<void(BreakdownTree&, const DeleteConfirmDialog&)> tick;
        QStringList folders;   // folders whose files are kept
        QString untick_line;
    };
    const Row rows[] = {
        {"all ticked", [](auto&, const auto&) {}, {"t1/a", "t2/b/x", "t2/b/y", "t2/b"}, ""},
        {"untick a", [](auto& t, const auto& d) { t.top(d, t.tree.path("t1/a"))->setCheckState(0, Qt::Unchecked); },
         {"t2/b/x", "t2/b/y", "t2/b"}, "3 files are unticked and stay where they are"},
        {"untick the group row",
         [](auto& t, const auto& d) {
             QTreeWidgetItem* group = nullptr;
             for (int i = 0; i < d.widgets().tree->topLevelItemCount(); ++i)
                 if (d.widgets().tree->topLevelItem(i)->childCount()) group = d.widgets().tree->topLevelItem(i);
             group->setCheckState(0, Qt::Unchecked);
         },
         {"t1/a", "t2/b"}, "3 files are unticked and stay where they are"},
        {"untick one child, then its group, then tick the other child",
         [](auto&, const auto& d) {
             QTreeWidgetItem* group = nullptr;
             for (int i = 0; i < d.widgets().tree->topLevelItemCount(); ++i)
                 if (d.widgets().tree->topLevelItem(i)->childCount()) group = d.widgets().tree->topLevelItem(i);
             group->child(1)->setCheckState(0, Qt::Unchecked);
             EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
             group->setCheckState(0, Qt::Unchecked);
             group->child(0)->setCheckState(0, Qt::Checked);
             EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
         },
         {"t1/a", "t2/b/x", "t2/b"}, "1 file is unticked and stays where it is"},
        {"untick the folder's own row only",
         [](auto& t, const auto& d) {
             QTreeWidget* tw = d.widgets().tree;
             for (int i = 0; i < tw->topLevelItemCount(); ++i)
                 if (tw->topLevelItem(i)->text(0) == t.tree.path("t2/b") && !tw->topLevelItem(i)->childCount())
                     tw->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
         },
         {"t1/a", "t2/b/x", "t2/b/y"}, "1 file is unticked and stays where it is"},
    };
    for (const Row& r : rows) {
        DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
        r.tick(*this, dlg);
        QStringList want;
        for (const MiniCard& c : cards)
            for (const QString& f : r.folders)
                if (plx_const::folder_part(c.info->path) == tree.path(f)) want << c.info->path;
        EXPECT_EQ(paths_of(dlg.kept_cards()), want) << r.name;
        EXPECT_EQ(dlg.going_count(), want.size()) << r.name;
        EXPECT_EQ(shown(dlg.widgets().untick_line), !r.untick_line.isEmpty()) << r.name;
        if (!r.untick_line.isEmpty()) EXPECT_EQ(dlg.widgets().untick_line->text(), r.untick_line) << r.name;
    }
}

TEST_F(BreakdownTree, UntickingEverythingLeavesNothingToConfirm) {
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) w.tree->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(w.header->text(), "Nothing here can be removed");
    EXPECT_EQ(w.confirm->text(), "Nothing is ticked");
    EXPECT_FALSE(w.confirm->isEnabled());
    EXPECT_TRUE(dlg.kept_cards().empty());
    EXPECT_EQ(int(w.tile_frames.size()), int(cards.size()));   // the view does not follow the ticks
}

TEST_F(BreakdownTree, ViewsAndFilterOnlyHideRows) {
    DeleteConfirmDialog dlg(cards, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    QTreeWidgetItem* a = top(dlg, tree.path("t1/a"));
    a->setCheckState(0, Qt::Unchecked);
    w.view_ticked->click();
    EXPECT_TRUE(w.view_ticked->isChecked());
    EXPECT_FALSE(w.view_all->isChecked());
    EXPECT_TRUE(a->isHidden());
    // An item unticked in the ticked view stays until the view or filter is applied again.
    QTreeWidgetItem* own_b = nullptr;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i)
        if (w.tree->topLevelItem(i)->text(0) == tree.path("t2/b") && !w.tree->topLevelItem(i)->childCount())
            own_b = w.tree->topLevelItem(i);
    own_b->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(own_b->isHidden());
    dlg._set_tick_view("nonsense");   // counts as all
    EXPECT_TRUE(w.view_all->isChecked());
    EXPECT_FALSE(a->isHidden());
    EXPECT_EQ(dlg.going_count(), 3);   // views and filters never change ticks

    // The filter finds text anywhere in the full path, case-insensitively.
    w.filter->setText("  /B/X ");
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i)
        if (w.tree->topLevelItem(i)->childCount()) group = w.tree->topLevelItem(i);
    EXPECT_FALSE(group->isHidden());
    EXPECT_FALSE(group->child(0)->isHidden());
    EXPECT_TRUE(group->child(1)->isHidden());
    EXPECT_TRUE(a->isHidden());
    w.filter->setText(QFileInfo(tree.root()).fileName().toUpper());   // the parent part matches every row
    for (int i = 0; i < w.tree->topLevelItemCount(); ++i) EXPECT_FALSE(w.tree->topLevelItem(i)->isHidden());
}

TEST(ConfirmDialogTree, EdgeCasesOfTheBreakdown) {
    plx_test::TempTree tree;
    FakeConfirmWindow win;
    // One folder: no tree, every going file handed back.
    DeleteConfirmDialog one(cards_in(tree, "p", 3), &win, "bin", {}, false, plx_test::seams());
    EXPECT_EQ(one.widgets().tree, nullptr);
    EXPECT_EQ(one.widgets().tree_caption, nullptr);
    EXPECT_FALSE(one._ticked_folder_keys());
    EXPECT_EQ(one.kept_cards().size(), 3u);

    // Names with "&" and "<" show as written and are found by them; without
    // scanned records every stays is empty and nothing warns.
    std::vector<MiniCard> odd = {card(tree.path("x1/R&D <old>/a.jpg")), card(tree.path("x1/R&D <old>/b.jpg")),
                                 card(tree.path("x2/plain/c.jpg"))};
    DeleteConfirmDialog dlg(odd, &win, "bin", {}, false, plx_test::seams());
    const auto& w = dlg.widgets();
    ASSERT_TRUE(w.tree);
    EXPECT_EQ(w.tree->topLevelItem(0)->text(0), tree.path("x1/R&D <old>"));
    EXPECT_EQ(w.tree->topLevelItem(0)->text(2), "");
    EXPECT_EQ(w.empties, nullptr);
    w.filter->setText("&d <");
    EXPECT_FALSE(w.tree->topLevelItem(0)->isHidden());
    EXPECT_TRUE(w.tree->topLevelItem(1)->isHidden());

    // One folder emptied: named with its count.
    win.scanned = plx_models::PhotoList{odd[0].info, odd[1].info, odd[2].info,
                                        plx_models::make_photo({.path = tree.path("x2/plain/z.jpg")})};
    DeleteConfirmDialog single(odd, &win, "bin", {}, false, plx_test::seams());
    EXPECT_EQ(single.widgets().empties->text(),
              "⚠  " + _elide_middle(tree.path("x1/R&D <old>"), 44) + " will be left with nothing — all 2 of its files are going.");
}

TEST(ConfirmDialogTree, NestingGroupsSiblingsAndSumsThem) {
    const std::vector<BreakdownRow> rows = {
        {"/r/b/x", 4, 1, 40}, {"/r/a", 3, std::nullopt, 30}, {"/r/b/y", 2, 0, 20}, {"/r/b", 1, 2, 10}, {"/solo/z", 1, 0, 5}};
    const std::vector<NestedRow> nested = _nest_breakdown(rows);
    ASSERT_EQ(nested.size(), 3u);
    EXPECT_EQ(nested[0].label, "/r/b");
    EXPECT_EQ(nested[0].goes, 6);
    EXPECT_EQ(nested[0].stays, 1);
    EXPECT_EQ(nested[0].frees, 60);
    ASSERT_EQ(nested[0].children.size(), 2u);
    EXPECT_EQ(nested[0].children[0].label, "x");
    EXPECT_EQ(nested[0].children[1].folder, "/r/b/y");
    // /r/b's own files sit beside /r/a under /r; a row without stays makes
    // the group's stays unknown.
    EXPECT_EQ(nested[1].label, "/r");
    EXPECT_EQ(nested[1].goes, 4);
    EXPECT_FALSE(nested[1].stays);
    ASSERT_EQ(nested[1].children.size(), 2u);
    EXPECT_EQ(nested[1].children[0].label, "a");
    EXPECT_EQ(nested[1].children[1].label, "b");
    EXPECT_EQ(nested[2].label, "/solo/z");
    EXPECT_TRUE(nested[2].children.empty());
    // A group with an unknown stays has none.
    const auto unknown = _nest_breakdown({{"/r/x", 1, std::nullopt, 1}, {"/r/y", 1, 3, 1}});
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_FALSE(unknown[0].stays);
}

}  // namespace

// The notes store: the lazy load, the harvest from the cards, moving a note
// to a set's new first member, the debounced write, and pruning notes whose
// file is gone while notes on a drive that is not connected stay.

#include "core/log.h"
#include "support/temp_tree.h"
#include "ui/log_capture.h"
#include "ui/services/notes_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace plx_ui;

namespace {

// Holds the notes file in memory. The callbacks from io() capture this object by pointer, so it
// has to outlive the SavedNotes built on it; each test declares it first for that reason. Filling
// saved does not set exists, which a test sets itself where it matters.
struct FakeFile {
    QMap<QString, QString> saved;
    bool exists = false;
    int saves = 0;
    NotesIo io() {
        return {[this] { return saved; },
                [this](const QMap<QString, QString>& notes) {
                    saved = notes;
                    exists = true;
                    ++saves;
                    return true;
                },
                [this] { return exists; }};
    }
};

// Runs the event loop for the given time. A plain sleep would not do, because a QTimer fires only
// while events are processed.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(NotesStore, LoadsLazilyUnderNormalisedKeysAndGivesOneNoteForOneFile) {
    FakeFile file;
    file.saved = {{"/p//x/./a.jpg", "first"}, {"/p/y/b.jpg", ""}};
    file.exists = true;
    SavedNotes notes(file.io());
    EXPECT_FALSE(notes.loaded());
    // The first call is what reads the file; building SavedNotes alone leaves loaded() false.
    const QHash<QString, QString>& store = notes._notes_store();
    EXPECT_EQ(store.value("/p/x/a.jpg"), "first");
    EXPECT_FALSE(store.contains("/p/y/b.jpg")) << "only non-empty notes are kept";
    EXPECT_EQ(SavedNotes::_note_key("/p/x/../x/a.jpg"), SavedNotes::_note_key("/p/x//a.jpg"));
    EXPECT_EQ(SavedNotes::_note_key(""), "");
}

TEST(NotesStore, AnUnreadableFileStartsEmptyWithAWarning) {
    plx_test::LogCapture log;
    // Only the read callback is given, since nothing is written here. Its exception must end in a
    // warning and an empty store, not reach the caller.
    SavedNotes notes({[]() -> QMap<QString, QString> { throw std::runtime_error("bad envelope"); }, {}, {}});
    EXPECT_TRUE(notes._notes_store().isEmpty());
    EXPECT_TRUE(log->at(plx_log::Level::Warning).join("\n").contains("could not read the saved notes"));
}

TEST(NotesStore, HarvestTakesCardTextsClearsEmptiedOnesAndSkipsRemovedSets) {
    FakeFile file;
    file.saved = {{"/s/a.jpg", "old"}, {"/s/c.jpg", "cleared soon"}, {"/s/gone.jpg", "keep"}};
    SavedNotes notes(file.io());
    notes.card_notes = [] {
        return CardNotes{{"/s/a.jpg", "new"}, {"/s/c.jpg", ""}, {"/s/gone.jpg", ""}, {"/s/e.jpg", "fresh"}};
    };
    // The card of gone.jpg is empty just like that of c.jpg, so only this set keeps its saved note
    // from being cleared.
    notes.removed_paths = [] { return QSet<QString>{"/s/gone.jpg"}; };
    const QHash<QString, QString>& store = notes._harvest_notes();
    EXPECT_EQ(store.value("/s/a.jpg"), "new");
    EXPECT_FALSE(store.contains("/s/c.jpg"));
    EXPECT_EQ(store.value("/s/gone.jpg"), "keep") << "a removed set's card is not read";
    EXPECT_EQ(store.value("/s/e.jpg"), "fresh");
}

TEST(NotesStore, ANoteMovesToTheNewFirstMemberUnlessThatOneHasItsOwn) {
    struct Case {
        const char* name;
        QMap<QString, QString> before;
        QString from, to;
        QMap<QString, QString> after;
    };
    const std::vector<Case> cases = {
        {"moves", {{"/m/a.jpg", "mine"}}, "/m/a.jpg", "/m/b.jpg", {{"/m/b.jpg", "mine"}}},
        {"survivor wins", {{"/m/a.jpg", "mine"}, {"/m/b.jpg", "its own"}}, "/m/a.jpg", "/m/b.jpg", {{"/m/b.jpg", "its own"}}},
        {"no note", {{"/m/z.jpg", "other"}}, "/m/a.jpg", "/m/b.jpg", {{"/m/z.jpg", "other"}}},
        {"same key", {{"/m/a.jpg", "mine"}}, "/m/a.jpg", "/m//a.jpg", {{"/m/a.jpg", "mine"}}},
        {"empty path", {{"/m/a.jpg", "mine"}}, "/m/a.jpg", "", {{"/m/a.jpg", "mine"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFile file;
        file.saved = c.before;
        SavedNotes notes(file.io());
        // Loads the saved notes first, so that the repoint has a filled store to work on.
        notes._notes_store();
        notes._repoint_note(c.from, c.to);
        QMap<QString, QString> got;
        // The store is a QHash without a fixed order; copying it into a QMap lets it be compared
        // with the expected map directly.
        for (auto it = notes._notes_store().cbegin(); it != notes._notes_store().cend(); ++it) got.insert(it.key(), *it);
        EXPECT_EQ(got, c.after);
    }
    // Moved files carry their notes, replacing one at the new path.
    FakeFile file;
    file.saved = {{"/m/a.jpg", "travels"}, {"/n/a.jpg", "replaced"}};
    SavedNotes notes(file.io());
    // This call comes before the load and changes nothing. The size check below then loads both
    // notes, so the same move takes effect the second time.
    notes.follow_moves({{"/m/a.jpg", "/n/a.jpg"}});
    EXPECT_EQ(notes._notes_store().size(), 2) << "a store not loaded yet is not touched";
    notes.follow_moves({{"/m/a.jpg", "/n/a.jpg"}});
    EXPECT_EQ(notes._notes_store().value("/n/a.jpg"), "travels");
    EXPECT_EQ(notes._notes_store().size(), 1);
}

TEST(NotesStore, TwoEditsInABurstWriteTheFileOnceAfterTheQuietTime) {
    FakeFile file;
    // These probes report each file as present, so pruning cannot interfere with the count of
    // writes. The 120 is the quiet time in milliseconds.
    SavedNotes notes(file.io(), {[](const QString&) { return QString(); }, [](const QString&) { return true; }}, 120);
    QString text = "one";
    notes.card_notes = [&] { return CardNotes{{"/b/a.jpg", text}}; };
    notes._on_note_committed();
    // The first edit comes at 0 ms and the second at about 70. The check at about 150 is past 120
    // ms from the first edit but only 80 from the second, so no write is due yet; 150 ms later it
    // is.
    spin(70);
    text = "two";
    notes._on_note_committed();
    spin(80);
    EXPECT_EQ(file.saves, 0) << "the second edit restarted the quiet time";
    spin(150);
    EXPECT_EQ(file.saves, 1);
    EXPECT_EQ(file.saved.value("/b/a.jpg"), "two");
    EXPECT_FALSE(notes._notes_flush()->isActive());
}

TEST(NotesStore, WritingDropsNotesOfGoneFilesButKeepsThoseOnAnAbsentDrive) {
    plx_test::TempTree tree;
    const QString here = tree.write("here.jpg", "x");
    FakeFile file;
    file.saved = {{here, "alive"},
                  {tree.path("deleted.jpg"), "dead"},
                  {"/media/usb-stick/DCIM/a.jpg", "offline"}};
    int usb_roots = 0;
    NotesProbes probes;
    // Places the USB note on a volume of its own and all other paths on the root volume.
    probes.volume_root = [&](const QString& p) {
        return p.startsWith("/media/usb-stick/") ? QStringLiteral("/media/usb-stick/") : QStringLiteral("/");
    };
    // The USB root is reported as absent, so a missing file below it proves nothing and its note
    // stays. The deleted file's root does exist, so there the missing file means the note can go.
    probes.exists = [&](const QString& p) {
        if (p == "/media/usb-stick/") ++usb_roots;
        return p == "/media/usb-stick/" ? false : QFileInfo::exists(p);
    };
    SavedNotes notes(file.io(), probes);
    plx_test::LogCapture log;
    EXPECT_TRUE(notes._persist_notes());
    // QMap returns its keys in ascending order, so the expected list has the /media path before
    // the one in the temp tree.
    EXPECT_EQ(file.saved.keys(), QStringList({"/media/usb-stick/DCIM/a.jpg", here}));
    EXPECT_FALSE(notes._notes_store().contains(tree.path("deleted.jpg")));
    EXPECT_EQ(log->at(plx_log::Level::Info).filter("whose file is gone").size(), 1);
    EXPECT_EQ(usb_roots, 1);
}

TEST(NotesStore, NoNotesAndNoFileMakeNoFileButAnEmptiedStoreIsWritten) {
    FakeFile file;
    SavedNotes notes(file.io());
    // With no notes and no file there is nothing to replace, so the call answers false and the
    // save callback is not reached.
    EXPECT_FALSE(notes._persist_notes());
    EXPECT_EQ(file.saves, 0);
    // An existing file may still hold old notes, so now the empty store has to be written over it.
    file.exists = true;
    EXPECT_TRUE(notes._persist_notes()) << "the last note cleared still reaches the file";
    EXPECT_EQ(file.saves, 1);
}

TEST(NotesStore, EachVolumeRootIsAskedOncePerWrite) {
    FakeFile file;
    // Spreads the notes over three volumes by i % 3: note 4 becomes /vol1/f4.jpg.
    for (int i = 0; i < 1000; ++i) file.saved.insert(QString("/vol%1/f%2.jpg").arg(i % 3).arg(i), "n");
    int asked = 0;
    NotesProbes probes;
    // Cuts the path after its first folder: /vol1/f4.jpg gives /vol1/.
    probes.volume_root = [](const QString& p) { return p.section('/', 0, 1) + '/'; };
    probes.exists = [&](const QString& p) {
        // Only volume roots end in a slash here, so the file checks are not counted.
        if (p.endsWith('/')) ++asked;
        return true;
    };
    SavedNotes notes(file.io(), probes);
    EXPECT_TRUE(notes._persist_notes());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(notes.roots_asked(), 3);
}

}  // namespace

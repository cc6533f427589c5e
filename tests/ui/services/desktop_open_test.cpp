/*
 * Exercises the functions that hand files, folders, the trash and web addresses to the desktop,
 * with a recording opener in place of the real one. A request passes the checks first and reaches
 * the opener only if they accept it, so an empty list of requests proves a refusal. Once a request
 * gets that far, the opener's answer decides the result. Requests pile up within a test, which is
 * why the loops clear them before each row. The ending and help guide lookups need no opener and
 * are tested directly.
 */
#include "support/temp_tree.h"
#include "ui/log_capture.h"
#include "ui/services/desktop_open.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace plx_ui;

namespace {

// Records what the desktop was asked to open; launches nothing.
class RecordingOpener final : public DesktopOpener {
public:
    bool open_url(const QUrl& url) override {
        asked << url;
        return answer;
    }
    QList<QUrl> asked;
    // The desktop's reply. A request is recorded even when this is false, so being declined can be
    // told from being refused beforehand.
    bool answer = true;
};

class DesktopOpen : public ::testing::Test {
protected:
    // Declared before scope, which is given its address, so it is destroyed after it.
    RecordingOpener opener;
    ScopedDesktopOpener scope{&opener};
    plx_test::TempTree tree;

    QString file(const QString& name, const QByteArray& bytes = "data",
                 QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
        const QString path = tree.write(name, bytes);
        // The mode is set explicitly because an execute bit alone is enough to have a file
        // refused.
        QFile::setPermissions(path, perms);
        return path;
    }
    QStringList asked_paths() const {
        QStringList out;
        for (const QUrl& u : opener.asked) out << u.toLocalFile();
        return out;
    }
};

// Takes the start of the running test program, which gives a real ELF header without a stored
// sample. It is empty if the program cannot be read, and the row using it would then hold no
// program.
QByteArray elf_bytes() {
    QFile self(QStringLiteral("/proc/self/exe"));
    return self.open(QIODevice::ReadOnly) ? self.read(4096) : QByteArray();
}

}  // namespace

TEST_F(DesktopOpen, ProgramsAreNeverOpened) {
    plx_test::LogCapture log;
    const QFileDevice::Permissions exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Row {
        const char* name;
        QByteArray bytes;
        bool executable;
        bool opened;
    };
    // Windows drops trailing dots and spaces from a name, so "report.exe." and "report.exe " would
    // still reach report.exe and must be refused like it.
    const Row rows[] = {
        {"report.exe", "MZ", false, false},
        {"report.EXE", "MZ", false, false},
        {"report.exe.", "MZ", false, false},
        {"report.exe ", "MZ", false, false},
        {"macro.docm", "PK", false, false},
        {"photo.jpg", "\xff\xd8\xff\xe0 photo", false, true},
        {"notes", "plain words", false, true},
        // This system runs files by their permission and content, whatever the name.
        {"tool.jpg", "\xff\xd8\xff\xe0 photo", true, false},
        {"program.jpg", elf_bytes(), false, false},
        {"script.txt", "#!/bin/sh\necho hello\n", false, false},
        {"script2.txt", "#!/usr/bin/env python3\nprint(1)\n", false, false},
    };
    for (const Row& r : rows) {
        opener.asked.clear();
        const QString path = file(QString::fromUtf8(r.name), r.bytes,
                                  r.executable ? exec : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(is_shell_openable(path), r.opened) << r.name;
        EXPECT_EQ(open_file(path), r.opened) << r.name;
        EXPECT_EQ(asked_paths(), r.opened ? QStringList{path} : QStringList{}) << r.name;
    }
    // Nine of the eleven rows are refused. Each row asks is_shell_openable and then open_file, so
    // nine warnings mean one per refusal, not one per question.
    EXPECT_EQ(log->at(plx_log::Level::Warning).size(), 9);
    EXPECT_TRUE(log->at(plx_log::Level::Warning).front().startsWith("refused to shell-open an executable file type: "));
}

TEST_F(DesktopOpen, TheWindowsRuleGoesByTheEndingAlone) {
    // The second argument picks the rule, true for Windows, so both can be tested on one system.
    // The same executable .jpg passes by its ending and fails by its permission.
    const QString tool = file("tool.jpg", "\xff\xd8\xff", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(detail::shell_openable(tool, true));
    EXPECT_FALSE(detail::shell_openable(tool, false));
    EXPECT_FALSE(detail::shell_openable(file("setup.msi"), true));
    // A folder's execute bit means it may be entered, not run.
    EXPECT_TRUE(detail::shell_openable(tree.mkdir("album"), false));
}

TEST(ShellExt, TheEndingTheDesktopWouldActOn) {
    struct Row {
        const char* path;
        const char* ext;
    };
    const Row rows[] = {
        {"C:\\Users\\Ann\\report.EXE", ".exe"},
        {"C:\\Users\\Ann\\report.exe . \t", ".exe"},
        {"\\\\server\\share\\setup.Msi", ".msi"},
        {"/home/ann/photo.JPG", ".jpg"},
        {"/home/ann/archive.tar.gz", ".gz"},
        {"/home/ann/.bashrc", ""},
        {"/home/ann/..exe", ""},
        {"/home/ann/README", ""},
        {"C:\\dir.d\\README", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(_shell_ext(QString::fromUtf8(r.path)), r.ext) << r.path;
}

TEST_F(DesktopOpen, MissingFilesAndLocations) {
    EXPECT_FALSE(open_file(tree.path("gone.jpg")));
    EXPECT_FALSE(open_file(QString()));
    EXPECT_TRUE(opener.asked.isEmpty());

    const QString photo = file("album/a.jpg");
    EXPECT_TRUE(open_location(photo));
    QFile::remove(photo);
    EXPECT_TRUE(open_location(photo));   // a deleted file: its folder opens
    EXPECT_EQ(asked_paths(), QStringList({tree.path("album"), tree.path("album")}));
    opener.asked.clear();
    EXPECT_FALSE(open_location(tree.path("no-such-folder/a.jpg")));
    EXPECT_FALSE(open_location(QString()));
    EXPECT_TRUE(opener.asked.isEmpty());

    opener.answer = false;   // the desktop declines
    // The album folder still exists, so only the opener's answer can make this fail. The same
    // holds for c.jpg, a plain file without an execute bit.
    EXPECT_FALSE(open_location(tree.path("album/b.jpg")));
    EXPECT_FALSE(open_file(file("album/c.jpg")));
}

TEST_F(DesktopOpen, TheRecycleBinIsTheHomeTrash) {
    plx_test::LogCapture log;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", tree.path("data").toUtf8());
    EXPECT_FALSE(open_recycle_bin());   // no trash folder yet
    tree.mkdir("data/Trash/files");
    EXPECT_TRUE(open_recycle_bin());
    EXPECT_EQ(asked_paths(), QStringList({tree.path("data/Trash/files")}));
    opener.answer = false;
    EXPECT_FALSE(open_recycle_bin());
    // Two of the three calls failed, yet exactly one warning is expected.
    EXPECT_EQ(log->at(plx_log::Level::Warning), QStringList({"could not open the Recycle Bin"}));
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(DesktopOpen, OnlyWebAddressesReachTheBrowser) {
    plx_test::LogCapture log;
    struct Row {
        const char* address;
        bool handed;
    };
    const Row rows[] = {
        {"https://quobrix.example/help?a=1&b=2", true},
        {"HTTP://quobrix.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const Row& r : rows) {
        opener.asked.clear();
        EXPECT_EQ(hand_web_url(QUrl(QString::fromUtf8(r.address))), r.handed) << r.address;
        EXPECT_EQ(opener.asked.size(), r.handed ? 1 : 0) << r.address;
    }
    // One warning for each refused address, the empty one included; the two accepted ones add
    // none.
    EXPECT_EQ(log->at(plx_log::Level::Warning).size(), 4);
    log->clear();
    opener.answer = false;
    EXPECT_FALSE(hand_web_url(QUrl("https://quobrix.example/")));
    EXPECT_EQ(log->at(plx_log::Level::Warning), QStringList({"could not hand a web address to the desktop"}));
}

TEST(HelpGuide, LanguageThenEnglishInEachFolder) {
    plx_test::TempTree tree;
    const QString data = tree.mkdir("data"), program = tree.mkdir("program");
    const QStringList folders = {data, program};
    EXPECT_EQ(help_guide_path_in(folders, "de"), std::nullopt);
    tree.write("program/help/en/index.html");
    // The data folder has no guide at all, so the search moves on to the program folder, where
    // English stands in for the missing German.
    EXPECT_EQ(help_guide_path_in(folders, "de"), tree.path("program/help/en/index.html"));
    tree.write("program/help/de/index.html");
    EXPECT_EQ(help_guide_path_in(folders, "de"), tree.path("program/help/de/index.html"));
    // The data folder comes first, its English guide before the program folder's German one.
    tree.write("data/help/en/index.html");
    EXPECT_EQ(help_guide_path_in(folders, "de"), tree.path("data/help/en/index.html"));
    // A code that is not a language code names no folder.
    tree.write("data/secret/index.html");
    // Joined as given, data/help/../secret/index.html would be the file just written. Getting the
    // English guide shows that the code was rejected, not that its file was missing.
    EXPECT_EQ(help_guide_path_in(folders, "../secret"), tree.path("data/help/en/index.html"));
}

/*
 * Checks the comparable keys made from paths, which decide whether a file or folder lies under one
 * of a list of folders, and the reading of folders the user typed. PathKeys takes its path rule,
 * clock, link resolution and current folder from a Setup, so the Windows rule and the passing of
 * time can be tested on any machine. Folder keys are kept in a cache that is emptied by age, by
 * size or on request. The free functions work on one PathKeys shared by the whole program, and its
 * cached keys last until the volume caches are forgotten.
 */
#include "core/probes.h"
#include "support/temp_tree.h"
#include "ui/services/path_keys.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace plx_ui;

namespace {

// Keys by the Windows rule on this machine: its real paths are the
// normalised texts, and relative texts start from C:\work.
PathKeys windows_keys(double* clock = nullptr) {
    // Without a clock the time stands still at 0, so cached keys do not age. A clock that is
    // passed in is read through its pointer on each call and must outlive the keys.
    return PathKeys(PathKeys::Setup{.rule = PathRule::Windows,
                                    .clock = [clock] { return clock ? *clock : 0.0; },
                                    .real_path = {},
                                    .current_folder = [] { return QStringLiteral("C:\\work"); }});
}

}  // namespace

TEST(PathKeys, WindowsFoldsCaseAndSeparators) {
    PathKeys keys = windows_keys();
    const QStringList protected_folders = {"C:\\Photos"};
    EXPECT_TRUE(keys.under_any("c:/photos/a.jpg", protected_folders));
    EXPECT_TRUE(keys.under_any("C:\\PHOTOS", protected_folders));
    // A shared beginning of the text is not enough: the match has to end at a separator or at the
    // end of the path.
    EXPECT_FALSE(keys.under_any("C:\\Photos2\\a.jpg", protected_folders));
    EXPECT_TRUE(keys.under_any("d:\\x\\y.jpg", {"", "D:\\"}));   // a root covers its drive; empty entries are skipped
    EXPECT_FALSE(keys.under_any("C:\\Photos\\a.jpg", {}));
    EXPECT_EQ(keys._under_key("C:\\Photos\\Sub\\..\\IMG.JPG"), "c:\\photos\\img.jpg");
    EXPECT_EQ(keys._under_key("\\\\NAS\\Share\\Pics\\A.jpg"), "\\\\nas\\share\\pics\\a.jpg");
    EXPECT_EQ(keys._under_dir_key("C:\\Photos\\"), "c:\\photos");
    EXPECT_EQ(keys._under_key("rel\\a.jpg"), "c:\\work\\rel\\a.jpg");
    // Here the first argument is already a folder key, as _under_dir_key makes it, and an equal
    // key counts as under.
    EXPECT_TRUE(keys.under_dir_any("c:\\photos\\2024", protected_folders));
    EXPECT_TRUE(keys.under_dir_any("c:\\photos", protected_folders));
    EXPECT_FALSE(keys.under_dir_any("c:\\photo", protected_folders));
    EXPECT_FALSE(keys.under_dir_any("", protected_folders));
}

TEST(PathKeys, LinkedFoldersShareTheirRealKey) {
    plx_test::TempTree tree;
    const QString real = tree.mkdir("real/album");
    tree.write("real/album/a.jpg");
    ASSERT_TRUE(QFile::link(real, tree.path("link")));
    ASSERT_TRUE(QFile::link(tree.path("real/album/a.jpg"), tree.path("real/album/alias.jpg")));
    PathKeys keys;
    // The temp folder may itself be reached through a link, so the expected keys start from its
    // canonical path.
    const QString real_root = QDir(tree.root()).canonicalPath();
    EXPECT_EQ(keys._under_dir_key(tree.path("link")), real_root + "/real/album");
    EXPECT_EQ(keys._under_key(tree.path("link/a.jpg")), keys._under_key(tree.path("real/album/a.jpg")));
    // The name is not resolved: a link file keeps its own.
    EXPECT_EQ(keys._under_key(tree.path("link/alias.jpg")), real_root + "/real/album/alias.jpg");
    EXPECT_TRUE(keys.under_any(tree.path("link/a.jpg"), {tree.path("real")}));
    EXPECT_TRUE(keys.under_dir_any(tree.path("real/album"), {tree.path("link")}));
    EXPECT_FALSE(keys.under_any(tree.path("real2/a.jpg"), {tree.path("real")}));
    // Places that do not exist yet still get a key.
    EXPECT_EQ(keys._under_key(tree.path("link/new/b.jpg")), real_root + "/real/album/new/b.jpg");
    EXPECT_TRUE(keys.under_any("/", {"/"}));
}

TEST(PathKeys, ResolutionFailuresFallBackToTheAbsolutePath) {
    // A resolver that finds nothing for any path stands for failed link resolution; the key is
    // then made from the absolute text alone.
    PathKeys keys(PathKeys::Setup{.rule = PathRule::Windows,
                                  .clock = {},
                                  .real_path = [](const QString&) { return std::optional<QString>(); },
                                  .current_folder = [] { return QStringLiteral("C:\\work"); }});
    EXPECT_EQ(keys._under_key("C:\\A\\B.jpg"), "c:\\a\\b.jpg");
    EXPECT_EQ(keys._under_key("b.jpg"), "c:\\work\\b.jpg");
}

TEST(PathKeys, TheCacheStartsEmptyAfterTenMinutesOrTwentyThousandFolders) {
    double now = 0.0;
    PathKeys keys = windows_keys(&now);
    keys._under_dir_key("C:\\A");
    EXPECT_EQ(keys._under_key_cache_get("C:\\A"), "c:\\a");
    // The limit is inclusive: at exactly 600 seconds the key is still given out, at 600.5 it is
    // not.
    now = 600.0;   // not older than the limit yet
    EXPECT_TRUE(keys._under_key_cache_get("C:\\A"));
    now = 600.5;
    EXPECT_FALSE(keys._under_key_cache_get("C:\\A"));
    // The lookup that finds the cache too old empties it as a whole, not just the entry asked for.
    EXPECT_EQ(keys.cache_size(), 0u);

    for (std::size_t i = 0; i < UNDER_KEY_CACHE_MAX; ++i) keys._under_key_cache_put(QString::number(i), "k");
    EXPECT_EQ(keys.cache_size(), UNDER_KEY_CACHE_MAX);
    // A put into a full cache empties it first and then stores the new key, so the size falls to 1
    // instead of passing the maximum.
    keys._under_key_cache_put("one more", "k");
    EXPECT_EQ(keys.cache_size(), 1u);
    EXPECT_TRUE(keys._under_key_cache_get("one more"));

    keys._forget_under_keys();
    EXPECT_EQ(keys.cache_size(), 0u);
}

TEST(PathKeys, TheProgramsKeysAreForgottenWithTheVolumeMemos) {
    plx_test::TempTree tree;
    const QString album = tree.mkdir("album");
    const QString elsewhere = tree.mkdir("elsewhere");
    // This free function fills the cache of the shared path_keys(), which the next line looks
    // into.
    const QString key = _under_dir_key(album);
    EXPECT_EQ(path_keys()._under_key_cache_get(album), key);
    // The folder becomes a link: the cached key still says where it was.
    ASSERT_TRUE(QDir(album).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, album));
    EXPECT_EQ(_under_dir_key(album), key);
    // Forgetting the volume caches also drops the shared path keys, so the next call resolves the
    // folder afresh and follows the new link.
    plx_const::forget_volume_caches();
    EXPECT_EQ(_under_dir_key(album), QDir(elsewhere).canonicalPath());
}

TEST(TypedFolders, WhatTheUserTypedBecomesAnAbsolutePath) {
    const PathKeys keys = windows_keys();
    struct Row {
        const char* typed;
        const char* folder;
    };
    // A bare drive letter gets its root separator, since "D:" alone would mean the current folder
    // on that drive. The long-path prefix is removed before a drive letter but kept before unc,
    // where the rest would not be a valid path by itself.
    const Row rows[] = {
        {"  \"C:\\Photos\\2024\"  ", "C:\\Photos\\2024"},
        {"D:", "D:\\"},
        {"\\\\?\\C:\\Very\\Long", "C:\\Very\\Long"},
        {"\\\\?\\unc\\server\\share\\x", "\\\\?\\unc\\server\\share\\x"},
        {"relative\\dir", "C:\\work\\relative\\dir"},
        {"C:/mixed/seps/", "C:\\mixed\\seps"},
        {"   ", ""},
        {"\"\"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(keys.resolve_typed_folder(QString::fromUtf8(r.typed)), r.folder) << r.typed;

    EXPECT_EQ(resolve_typed_folder(" \"/home/ann/Pictures/\" "), "/home/ann/Pictures");
    EXPECT_EQ(resolve_typed_folder("sub/dir"), QDir::current().filePath("sub/dir"));
}

TEST(TypedFolders, QuotedListsSplitIntoPaths) {
    using List = QStringList;
    // No value gives an empty list, while an empty text gives a list with one empty entry.
    EXPECT_EQ(split_quoted_args(std::nullopt), List{});
    EXPECT_EQ(split_quoted_args(QString()), List{""});
    // Without quotes the spaces belong to the path, so the text is not split.
    EXPECT_EQ(split_quoted_args("C:\\My Photos\\2024"), List{"C:\\My Photos\\2024"});
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(split_quoted_args("\"C:\\My Photos\" \"D:\\Old Pics\""), (List{"C:\\My Photos", "D:\\Old Pics"}));
    EXPECT_EQ(split_quoted_args("\"/home/a b\"  \"/mnt/c\" "), (List{"/home/a b", "/mnt/c"}));
    // Quotes around nothing but a space yield no path, so the text comes back whole.
    EXPECT_EQ(split_quoted_args("\" \""), List{"\" \""});
}

TEST(ReparseDirs, LinksAndWhatCannotBeExaminedAreNeverEntered) {
    plx_test::TempTree tree;
    const QString real = tree.mkdir("real");
    ASSERT_TRUE(QFile::link(real, tree.path("link")));
    ASSERT_TRUE(QFile::link(tree.path("gone"), tree.path("dangling")));
    EXPECT_FALSE(_is_reparse_dir(real));
    EXPECT_TRUE(_is_reparse_dir(tree.path("link")));
    EXPECT_TRUE(_is_reparse_dir(tree.path("dangling")));
    // A path that cannot be examined answers true as a link does, so a caller that skips such
    // folders does not enter it.
    EXPECT_TRUE(_is_reparse_dir(tree.path("missing")));
}

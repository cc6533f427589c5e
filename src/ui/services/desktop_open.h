#pragma once
// Handing files, folders, the bin and web addresses to the desktop, never
// running a program: a file whose type would run as one is refused. Every
// request goes through one DesktopOpener, which tests replace to record the
// request (nothing is then launched). The message box of a failed web
// address is the kit's (open_web_url there).
//
// GUI thread. Openers answer false instead of raising; callers tell the user
// (the kit's _notify_missing for files and locations).

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace plx_ui {

// What the desktop is asked to do.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;
    // Opens a file or folder (a file: URL) with its default application, or
    // a web address in the browser; true when the desktop took it.
    virtual bool open_url(const QUrl& url) = 0;
};

// The opener in force: the system's desktop services, or a test's fake.
DesktopOpener& desktop_opener();
// Puts a fake in place for the scope's lifetime (tests).
class ScopedDesktopOpener {
public:
    explicit ScopedDesktopOpener(DesktopOpener* fake);
    ~ScopedDesktopOpener();
    ScopedDesktopOpener(const ScopedDesktopOpener&) = delete;
    ScopedDesktopOpener& operator=(const ScopedDesktopOpener&) = delete;

private:
    DesktopOpener* previous_;
};

// Shows where a file is: opens its folder. A path where nothing is opens its
// folder when that exists, else gives false.
bool open_location(const QString& path);

// Opens the Recycle Bin: the home trash's files folder under XDG_DATA_HOME
// (default ~/.local/share) when it exists.
bool open_recycle_bin();

// The extension the desktop would act on: of the base name without the
// trailing spaces, dots and control white space that Windows strips, from
// the last dot (a leading dot starts none), lower-cased; empty for none.
QString _shell_ext(const QString& path);

// False for a file that would run as a program when opened: an ending in
// NEVER_SHELL_OPEN; and outside Windows also a file with an executable
// permission bit, or whose content is an executable, a shared library or a
// script.
bool is_shell_openable(const QString& path);

// Opens a file with its default application: false for a path where nothing
// is, and for a refused type (logged).
bool open_file(const QString& path);

// Hands a web address to the browser: only http and https addresses; any
// other scheme, or an address that is not valid, is logged and refused.
bool hand_web_url(const QUrl& url);

// Where the program keeps files that ship with it: its data folder (data/
// beside the executable), then its own folder.
QStringList program_data_folders();

// The help guide's start page: help/<code>/index.html in the program's data
// folder, then in its own folder, for `code` (the current language when
// empty) and then "en"; nothing when none exists.
std::optional<QString> help_guide_path(const QString& code = {});
// The same over the given folders, first folder first.
std::optional<QString> help_guide_path_in(const QStringList& folders, const QString& code);

namespace detail {
// is_shell_openable by the Windows rule (the extension alone) or this
// system's (with the permission and content checks).
bool shell_openable(const QString& path, bool windows_rule);
}  // namespace detail

}  // namespace plx_ui

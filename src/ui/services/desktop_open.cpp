/*
 * Decides what may be handed to the desktop and hands it over through one replaceable opener.
 * Files pass an extension check and, off Windows, a look at their permissions and content; web
 * addresses must be http or https. Folders and the bin go straight to the opener once they are
 * found to exist. The help lookup only finds a page and opens nothing.
 */
#include "ui/services/desktop_open.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/services/extension_lists.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <atomic>

namespace plx_ui {

// ---- The opener ---------------------------------------------------------------------

namespace {

class SystemDesktop final : public DesktopOpener {
public:
    bool open_url(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Not owned: whoever installs an opener must keep it alive until its scope ends.
std::atomic<DesktopOpener*> fake_opener{nullptr};

bool open_folder(const QString& folder) { return desktop_opener().open_url(QUrl::fromLocalFile(folder)); }

}  // namespace

DesktopOpener& desktop_opener() {
    if (DesktopOpener* fake = fake_opener.load()) return *fake;
    static SystemDesktop system;
    return system;
}

// Remembers the opener it displaced, so nested scopes must end in reverse order for each to
// restore the right one.
ScopedDesktopOpener::ScopedDesktopOpener(DesktopOpener* fake) : previous_(fake_opener.exchange(fake)) {}
ScopedDesktopOpener::~ScopedDesktopOpener() { fake_opener.store(previous_); }

// ---- Locations and the bin ------------------------------------------------------------

bool open_location(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // A file that is gone still opens its folder; only when the folder is missing too is the call
    // refused.
    if (!info.exists() && !QFileInfo(folder).isDir()) return false;
    // This desktop has no "show the file selected" request: its folder opens.
    return open_folder(folder);
}

bool open_recycle_bin() {
    QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
    if (data_home.isEmpty()) data_home = QDir::homePath() + QStringLiteral("/.local/share");
    const QString files = QDir(data_home).filePath(QStringLiteral("Trash/files"));
    // A bin folder that does not exist answers false without a warning, unlike an opener that
    // fails.
    if (!QFileInfo(files).isDir()) return false;
    if (open_folder(files)) return true;
    PLX_WARNING("could not open the Recycle Bin");
    return false;
}

// ---- Shell-open refusal ------------------------------------------------------------------

QString _shell_ext(const QString& path) {
    // Both separators count on every platform. Without one, both searches give -1 and the whole
    // path is the name.
    QString name = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    // Trailing dots and blanks are dropped first, so "setup.EXE. ." yields ".exe" and cannot slip
    // past the extension list.
    static const QString stripped = QStringLiteral(" .\t\n\r\v\f");
    while (!name.isEmpty() && stripped.contains(name.back())) name.chop(1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers a name without a dot (-1) and one whose only dot leads it (0).
    if (dot <= 0) return {};
    // Dots that lead the name start no extension (".bashrc", "..exe").
    qsizetype first = 0;
    while (first < dot && name[first] == QLatin1Char('.')) ++first;
    if (first == dot) return {};
    return name.mid(dot).toLower().trimmed();
}

namespace {

// Content types that run, or load into a program that runs, when opened.
constexpr std::array<const char*, 6> RUNNABLE_TYPES = {
    "application/x-executable",        "application/x-sharedlib",
    "application/x-shellscript",       "application/x-ms-dos-executable",
    "application/x-msdownload",        "application/vnd.microsoft.portable-executable"};

// Anything but a regular file answers false, so folders can still be opened. One execute bit for
// owner, group or others is enough, and spares the content lookup.
bool runs_as_program(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    if (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)) return true;
    // By content only: an executable named like a picture is still one.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
    // `inherits` also matches types derived from the listed ones.
    for (const char* runnable : RUNNABLE_TYPES)
        if (type.inherits(QLatin1String(runnable))) return true;
    return false;
}

}  // namespace

// The extension list applies under both rules; `windows_rule` only skips the permission and
// content checks.
bool detail::shell_openable(const QString& path, bool windows_rule) {
    if (is_never_shell_open(_shell_ext(path))) return false;
    return windows_rule || !runs_as_program(path);
}

bool is_shell_openable(const QString& path) {
#ifdef Q_OS_WIN
    return detail::shell_openable(path, true);
#else
    return detail::shell_openable(path, false);
#endif
}

bool open_file(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return false;
    if (!is_shell_openable(path)) {
        PLX_WARNING("refused to shell-open an executable file type: %1", path);
        return false;
    }
    // The path is made absolute because a relative one would not give a full file URL.
    return desktop_opener().open_url(QUrl::fromLocalFile(info.absoluteFilePath()));
}

// ---- Web addresses ------------------------------------------------------------------

bool hand_web_url(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // Other schemes, such as "file", would let an address open local things and bypass the checks
    // in open_file.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        PLX_WARNING("refused to hand a web address that is not http or https to the desktop: %1",
                    url.toDisplayString());
        return false;
    }
    if (desktop_opener().open_url(url)) return true;
    PLX_WARNING("could not hand a web address to the desktop");
    return false;
}

// ---- Help guide -----------------------------------------------------------------------

std::optional<QString> help_guide_path_in(const QStringList& folders, const QString& code) {
    // A code names a folder: anything but a plain language code is not looked up.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]+)?$"));
    // An empty code means the interface language. For "de" the list becomes "de", "en"; for "../x"
    // it is just "en", so a code cannot lead out of the help folder.
    const QString wanted = code.isEmpty() ? plx_i18n::current_language() : code;
    QStringList codes;
    if (plain.match(wanted).hasMatch()) codes << wanted;
    codes << QStringLiteral("en");
    // Folders are the outer loop, so an English page in an earlier folder wins over a page in the
    // wanted language in a later one.
    for (const QString& folder : folders) {
        // An empty folder would make QDir look in the working directory.
        if (folder.isEmpty()) continue;
        for (const QString& c : codes) {
            const QString page = QDir(folder).filePath(QStringLiteral("help/%1/index.html").arg(c));
            if (QFileInfo(page).isFile()) return page;
        }
    }
    return std::nullopt;
}

QStringList program_data_folders() {
    const QString program = QCoreApplication::applicationDirPath();
    // Without a program folder both entries would resolve against the working directory, so none
    // are given.
    if (program.isEmpty()) return {};
    // The order is the search order: "data" beside the program comes before the program's own
    // folder.
    return {QDir(program).filePath(QStringLiteral("data")), program};
}

std::optional<QString> help_guide_path(const QString& code) { return help_guide_path_in(program_data_folders(), code); }

}  // namespace plx_ui

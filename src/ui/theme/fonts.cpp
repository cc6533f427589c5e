/*
 * Finds font files beside the program, registers them and, if an Inter family turns up, puts it at
 * the head of the shared font stack and makes it the application font. The folder search, the
 * registration and the stack are passed in as arguments, and the one-argument setup_fonts supplies
 * the real ones. UI_FONT hands out a reference to the same string that setup_fonts edits.
 */
#include "ui/theme/fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>

namespace plx_theme {

namespace {

QString& ui_font_stack() {
    static QString stack =
        QStringLiteral("'Segoe UI Variable', 'Segoe UI', 'SF Pro Display', 'Helvetica Neue', Arial, sans-serif");
    return stack;
}

QString program_folder() {
    // applicationDirPath needs an application object. Before one exists the path comes from the
    // /proc link; where that does not resolve, the result is empty and _font_roots answers no
    // folders.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

}  // namespace

const QString& UI_FONT() { return ui_font_stack(); }

QStringList register_font_file(const QString& file) {
    // A negative id means that the file could not be loaded; it adds no families and the caller
    // moves on to the next file.
    const int id = QFontDatabase::addApplicationFont(file);
    return id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
}

QStringList _font_roots() {
    const QString program = program_folder();
    if (program.isEmpty()) return {};
    QStringList roots;
    for (const QString& folder : {QDir(program).filePath(QStringLiteral("data")), program}) {
        const QString clean = QDir::cleanPath(folder);
        if (!roots.contains(clean)) roots << clean;
    }
    return roots;
}

QStringList register_font_folders(const QStringList& roots, const FontRegistrar& register_file) {
    QStringList families;
    for (const QString& root : roots) {
        const QDir fonts(QDir(root).filePath(QStringLiteral("fonts")));
        if (!fonts.exists()) continue;
        const QStringList names = fonts.entryList(QDir::Files | QDir::Hidden | QDir::Readable, QDir::Name);
        for (const QString& name : names) {
            if (!name.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive) &&
                !name.endsWith(QLatin1String(".otf"), Qt::CaseInsensitive))
                continue;
            families << register_file(fonts.filePath(name));
        }
    }
    return families;
}

void setup_fonts(QGuiApplication* application, const QStringList& roots, const FontRegistrar& register_file,
                 QString& ui_font) {
    const QStringList families = register_font_folders(roots, register_file);
    // One match anywhere in the list is enough, whichever file or folder it came from.
    const bool has_inter = std::any_of(families.begin(), families.end(),
                                       [](const QString& f) { return f.contains(QLatin1String("Inter")); });
    if (!has_inter) return;
    static const QString inter_first = QStringLiteral("'Inter', ");
    // The prefix test keeps a second call from adding 'Inter' twice.
    if (!ui_font.startsWith(inter_first)) ui_font.prepend(inter_first);
    // Without an application the stack is still updated; only the application font is skipped.
    if (application) QGuiApplication::setFont(QFont(QStringLiteral("Inter"), 10));
}

void setup_fonts(QGuiApplication* application) {
    setup_fonts(application, _font_roots(), register_font_file, ui_font_stack());
}

}  // namespace plx_theme

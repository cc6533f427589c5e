#include "support/comma_locale.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plx_test {

namespace {
constexpr char NAME[] = "plx_comma";
// Only the numeric category: localedef warns that the others are missing
// and, told to go on (-c), still writes this one.
constexpr char SOURCE[] =
    "LC_NUMERIC\n"
    "decimal_point \",\"\n"
    "thousands_sep \".\"\n"
    "grouping 3;3\n"
    "END LC_NUMERIC\n";
}  // namespace

CommaNumericLocale::CommaNumericLocale() : dir_(QDir::tempPath() + QStringLiteral("/plx_locale_XXXXXX")) {
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    const QString source = dir_.filePath(QStringLiteral("comma.src"));
    QFile f(source);
    if (!f.open(QIODevice::WriteOnly) || f.write(SOURCE) != qint64(std::strlen(SOURCE))) {
        why_ = QStringLiteral("cannot write the locale source");
        return;
    }
    f.close();
    QProcess localedef;
    localedef.setProcessChannelMode(QProcess::MergedChannels);
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-c"), QStringLiteral("-i"), source, dir_.filePath(QLatin1String(NAME))});
    if (!localedef.waitForStarted() || !localedef.waitForFinished(60'000)) {
        why_ = QStringLiteral("localedef could not be run");
        return;
    }
    if (!QFileInfo::exists(dir_.filePath(QLatin1String(NAME)) + QStringLiteral("/LC_NUMERIC"))) {
        why_ = QStringLiteral("localedef made no numeric locale: ") + QString::fromLocal8Bit(localedef.readAll());
        return;
    }
    previous_numeric_ = std::setlocale(LC_NUMERIC, nullptr);
    if (const char* locpath = std::getenv("LOCPATH")) previous_locpath_ = QByteArray(locpath);
    ::setenv("LOCPATH", QFile::encodeName(dir_.path()).constData(), 1);
    if (!std::setlocale(LC_NUMERIC, NAME)) {
        why_ = QStringLiteral("the C library would not load the numeric locale");
        return;
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    active_ = std::strcmp(probe, "1,5") == 0;
    if (!active_) why_ = QStringLiteral("the numeric locale did not take effect");
}

CommaNumericLocale::~CommaNumericLocale() {
    if (!previous_numeric_.isEmpty()) std::setlocale(LC_NUMERIC, previous_numeric_.constData());
    if (previous_locpath_) ::setenv("LOCPATH", previous_locpath_->constData(), 1);
    else ::unsetenv("LOCPATH");
}

}  // namespace plx_test

#pragma once
// A numeric locale that writes and reads "1,5" for one and a half, as German
// and French systems do, for tests of code that must not follow LC_NUMERIC.
// Built with localedef into a temporary folder, so no system locale needs to
// be installed.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace plx_test {

class CommaNumericLocale {
public:
    // Makes the locale and sets LC_NUMERIC to it; active() says whether that
    // worked (why() says why not: localedef or its character maps missing).
    CommaNumericLocale();
    // Restores the previous LC_NUMERIC and LOCPATH.
    ~CommaNumericLocale();
    CommaNumericLocale(const CommaNumericLocale&) = delete;
    CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;

    bool active() const { return active_; }
    const QString& why() const { return why_; }

private:
    QTemporaryDir dir_;
    QByteArray previous_numeric_;
    std::optional<QByteArray> previous_locpath_;
    bool active_ = false;
    QString why_;
};

}  // namespace plx_test

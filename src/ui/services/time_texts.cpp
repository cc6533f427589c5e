#include "ui/services/time_texts.h"

#include "core/number_text.h"
#include "i18n/i18n.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace plx_ui {

namespace {

// The last second of the year 9999: moments beyond it (either way) have no
// date the program can show.
constexpr double MOMENT_LIMIT_S = 253'402'300'799.0;

// A number, or a text that reads as one; nullopt for anything else (true
// and false included).
std::optional<double> moment_number(const plx_json::Value& ts) {
    if (ts.is_number()) return ts.to_double();
    if (const QString* text = ts.if_string()) return plx_const::parse_float(*text);
    return std::nullopt;
}

std::optional<QDateTime> local_moment(double secs) {
    if (!std::isfinite(secs) || std::fabs(secs) > MOMENT_LIMIT_S) return std::nullopt;
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(secs)));
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

// The locale's short time format without its seconds, which a clock text
// never shows (a few locales put them in the short format).
QString minutes_format(const QLocale& locale) {
    static const QRegularExpression seconds(QStringLiteral("[:.,]?s{1,2}"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return format;
}

}  // namespace

QLocale _ui_locale() {
    const QString code = plx_i18n::current_language();
    // Every other number the window shows has Western digits; the generic
    // Arabic locale writes clocks and dates in Arabic-Indic ones. The
    // Emirates' Arabic has the same words and formats with Western digits.
    if (code == QLatin1String("ar")) return QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates);
    const QLocale locale(code);
    // Qt answers the C locale for a name it does not know.
    if (locale.language() == QLocale::C && code.compare(QLatin1String("C"), Qt::CaseInsensitive) != 0) return QLocale();
    return locale;
}

QString _clock_text(const plx_json::Value& ts) {
    const std::optional<double> secs = moment_number(ts);
    if (!secs) return {};
    const std::optional<QDateTime> moment = local_moment(*secs);
    if (!moment) return {};
    const QLocale locale = _ui_locale();
    const QTime time = moment->time();
    return locale.toString(QTime(time.hour(), time.minute()), minutes_format(locale));
}

QString _date_clock_text(const plx_json::Value& ts) {
    const std::optional<double> secs = moment_number(ts);
    if (!secs || !std::isfinite(*secs)) return {};
    const double whole = std::trunc(*secs);
    const std::optional<QDateTime> moment = local_moment(whole);
    if (!moment) return {};
    return _ui_locale().toString(moment->date(), QStringLiteral("dd MMM yyyy")) + QStringLiteral(", ") +
           _clock_text(whole);
}

QString _when_text(const plx_json::Value& ts, bool full) {
    std::optional<double> whole;
    if (ts.is_number()) {
        if (const std::optional<double> d = ts.to_double(); d && std::isfinite(*d)) whole = std::trunc(*d);
    } else if (const QString* text = ts.if_string()) {
        if (const std::optional<long long> n = plx_const::parse_int(*text)) whole = double(*n);
    }
    if (!whole || *whole == 0) return EMPTY_MOMENT.toString();
    const std::optional<QDateTime> moment = local_moment(*whole);
    if (!moment) return EMPTY_MOMENT.toString();
    return _ui_locale().toString(*moment, full ? QLocale::LongFormat : QLocale::ShortFormat);
}

QString _time_ago(const plx_json::Value& ts, double now_s) {
    double secs = 0;
    if (!ts.is_null()) {
        const std::optional<double> read = moment_number(ts);
        if (!read) return _when_text(ts);
        secs = *read;
    }
    const double age = now_s - secs;
    if (secs == 0 || !std::isfinite(age) || age < 0) return _when_text(ts);
    if (age < 60) return plx_i18n::tr("ago_now");
    if (age < 3'600) return plx_i18n::tr_n("ago_min", static_cast<long long>(age / 60));
    if (age < 86'400) return plx_i18n::tr_n("ago_hour", static_cast<long long>(age / 3'600));
    return _when_text(ts);
}

QString _time_ago(const plx_json::Value& ts) {
    return _time_ago(ts, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

}  // namespace plx_ui

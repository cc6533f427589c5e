#pragma once
// Moments as the user reads them: a relative text for recent ones, clock and
// date texts, and the short or long date-time, all in the language chosen in
// the program (not the system's). A moment is a Unix timestamp in seconds, a
// whole number or a fraction, sometimes stored as a text; it arrives as a
// settings or log value. None of these fails: a bad moment gives "—" or the
// empty text. GUI thread (they read the current language).

#include "core/json.h"

#include <QLocale>
#include <QString>
#include <QStringView>

namespace plx_ui {

// The text of a moment that is missing or cannot be read.
inline constexpr QStringView EMPTY_MOMENT = u"\u2014";

// The Qt locale of the interface language; the default locale when Qt has
// none for it.
QLocale _ui_locale();

// The local hour and minute in the locale's short time format, never with
// seconds ("14:05", "2:05 PM"); empty when the moment cannot be read.
QString _clock_text(const plx_json::Value& ts);

// "dd MMM yyyy" with the locale's month abbreviation, ", " and _clock_text
// ("05 Oct. 2023, 14:05"); empty when the moment cannot be read.
QString _date_clock_text(const plx_json::Value& ts);

// The local date and time in the locale's short (or, when full, long)
// format; EMPTY_MOMENT for a missing, zero or empty moment, a text that is
// not a whole number, or a number out of range. Fractions of a number are cut.
QString _when_text(const plx_json::Value& ts, bool full = false);

// "just now" under a minute, "{n} min ago" under an hour, "{n} h ago" under a
// day, else the short _when_text; a moment in the future, zero or missing
// gives _when_text. `now_s` is the wall clock in seconds since the epoch.
QString _time_ago(const plx_json::Value& ts, double now_s);
QString _time_ago(const plx_json::Value& ts);

}  // namespace plx_ui

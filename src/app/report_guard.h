#pragma once
// The overwrite guard of the command-line report: a report may be written
// only where nothing exists, over an empty file, or over a file that is
// recognisably a report of this command line (of this form or an earlier
// one). Anything else is refused with a text that says why: a folder, a
// file of another kind, a file that cannot be read to tell, and anything
// that is not a regular file (a named pipe is never opened).
//
// The guard runs before the scan and again just before the finished report
// replaces the target.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace plovex {

// The report's fields, in order; the CSV header is them joined by ",".
const QStringList& CLI_CSV_FIELDS();
// Every CSV header a report of this command line ever had, newest first.
const QStringList& CLI_CSV_HEADERS_EVER();

// How much of an existing file the guard reads.
inline constexpr qsizetype REPORT_GUARD_HEAD_BYTES = 4096;

// The last component of the path (empty when it ends in a separator).
QString report_name_of(const QString& path);

// The guard's decision on the first bytes of an existing, non-empty regular
// file (only the first REPORT_GUARD_HEAD_BYTES count): nothing when it is a
// report of this command line, else the refusal naming `name`. Reads any
// bytes safely.
std::optional<QString> report_head_refusal(QByteArrayView head, const QString& name);

// The guard on the target path: nothing when a report may be written there,
// else the text that says why not.
std::optional<QString> report_target_refusal(const QString& path);

}  // namespace plovex

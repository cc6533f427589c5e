/*
 * Turns the result of a finished walk into text for the user and the log, without changing it. The
 * notes go to standard error straight from the walk's counters, and a count of zero leaves its
 * note out. The library check first works out which flags the seen extensions and the options call
 * for, has those libraries verified, warns of each one that failed, and ends with a summary line
 * in the log. The two steps share no state beyond the options and the walk handed to them.
 */
#include "app/cli_walk_notes.h"

#include "app/cli_streams.h"
#include "app/quoted.h"
#include "core/capabilities.h"
#include "core/log.h"
#include "pipeline/failure_book.h"
#include "pipeline/scan_options.h"
#include "store/archive.h"

#include <algorithm>

namespace plovex {

namespace {

// Flags that matter to a run with --audio; without it walk_capability_flags drops them.
bool is_audio_flag(const QString& flag) {
    return flag == QLatin1StringView("HAS_TAGS") || flag == QLatin1StringView("HAS_SNDFILE");
}
bool is_document_flag(const QString& flag) {
    return flag == QLatin1StringView("HAS_PDFIUM") || flag == QLatin1StringView("HAS_DOCX") ||
           flag == QLatin1StringView("HAS_XLSX");
}

// The roots as a list literal, for the log.
QString list_text(const QStringList& items) {
    QStringList parts;
    for (const QString& s : items) parts << quoted(s);
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

}  // namespace

void tell_walk_notes(const CliOptions& o, const CliWalk& w) {
    const CliWalkCounters& c = w.counters;
    QString scanning = QStringLiteral("Scanning %1 files").arg(cli_count(qint64(w.files.size())));
    if (!w.media_files.empty()) scanning += QStringLiteral(" (+%1 audio/doc)").arg(cli_count(qint64(w.media_files.size())));
    cli_err(scanning + QStringLiteral("…"));

    // Files left out by one of these six rules were still met, so any nonzero count silences the
    // no-files note. A folder holding three empty files and nothing else gives the "skipped 3
    // empty" note instead.
    const bool filtered = c.cloud_skipped || c.empty_skipped || c.small_skipped || c.large_skipped ||
                          c.glob_skipped || c.old_skipped;
    if (w.files.empty() && w.media_files.empty() && !filtered) {
        cli_err(QStringLiteral("note: no files were found under the folder(s) given — nothing was compared"));
        PLX_INFO("[cli] the walk met no files at all under %1", list_text(w.roots));
    }
    // The text must still hold a %1 when it gets here, since the count is filled in last.
    auto note = [](std::int64_t n, const QString& text) {
        if (n > 0) cli_err(text.arg(cli_count(n)));
    };
    note(c.cloud_skipped, QStringLiteral("note: skipped %1 cloud-only files (OneDrive/iCloud online-only — set them "
                                         "to \"Always keep on this device\" to include them)"));
    note(c.empty_skipped,
         QStringLiteral("note: skipped %1 empty (0-byte) file(s) — a 0-byte file has no content to compare"));
    // The two-argument arg() replaces both places in one pass and puts a literal %1 back into the
    // first, so the size lands in %2 and the count's place stays open for note(). A plain
    // arg(size) would put the size where the count belongs.
    note(c.small_skipped, QStringLiteral("note: skipped %1 file(s) smaller than %2 (--min-size)").arg(u"%1", cli_size(o.min_size)));
    note(c.large_skipped, QStringLiteral("note: skipped %1 file(s) larger than %2 (--max-size)").arg(u"%1", cli_size(o.max_size)));
    note(c.glob_skipped, QStringLiteral("note: skipped %1 file(s) matching --skip-glob"));
    note(c.old_skipped, QStringLiteral("note: skipped %1 file(s) older than --changed-since"));
    note(c.unreadable_folders,
         QStringLiteral("note: %1 folder(s) could not be read — those subtrees were NOT scanned"));
    // Reasons with a zero count are left out of the list. With unread {2, 0, 1} and one capped
    // archive the total is 4, told as "2 locked · 1 gone · 1 capped". The loop indexes unread by
    // the position in FILE_FAIL_REASONS, so the array must have a slot for each reason, in the
    // same order.
    if (const std::int64_t total = w.unread_total(); total > 0) {
        QStringList why;
        for (std::size_t i = 0; i < plx_workers::FILE_FAIL_REASONS.size(); ++i)
            if (w.unread[i] > 0)
                why << cli_count(w.unread[i]) + u' ' + QLatin1StringView(plx_workers::FILE_FAIL_REASONS[i]);
        if (w.capped_archives > 0) why << cli_count(w.capped_archives) + u' ' + QLatin1StringView(CAPPED_REASON);
        cli_err(QStringLiteral("note: %1 file(s) could not be read — %2")
                    .arg(cli_count(total), why.join(QStringLiteral(" · "))));
    }
    note(w.link_aliases, QStringLiteral("note: %1 path(s) through a link led to a file already found — each file is "
                                        "scanned once, under its real path"));
    // What the archive module only logs; each archive is named in the log.
    note(w.opaque_archives, QStringLiteral("note: %1 archive(s) could not be opened as archives — each is matched by "
                                           "its bytes like any other file"));
    // These archives are already part of the unread total above; the separate warning says that
    // entries inside them were passed over.
    if (w.capped_archives > 0)
        cli_err(QStringLiteral("warning: %1 archive(s) hold more than %2 entries — the entries after that were not "
                               "looked at, so this scan is not complete (see the log)")
                    .arg(cli_count(w.capped_archives), cli_count(plx_archive::MAX_MEMBERS)));
    // Members left out here are not part of unread_total(), so this line is where the user learns
    // of them.
    if (w.unsafe_members > 0)
        cli_err(QStringLiteral("warning: %1 file(s) inside archives were left out — their names could reach outside a "
                               "folder, name a drive or hide their text (see the log)")
                    .arg(cli_count(w.unsafe_members)));
    // What "broken" hides when a name is not text: the user can rename it.
    for (const QString& shown : w.bad_names_shown)
        cli_err(QStringLiteral("note: left out %1 — %2").arg(shown, QLatin1StringView(NAME_NOT_TEXT)));
    // With 14 such names and 10 of them listed, this line tells of the remaining 4.
    if (const std::int64_t more = w.bad_names - std::int64_t(w.bad_names_shown.size()); more > 0)
        cli_err(QStringLiteral("note: … and %1 more file(s) left out for the same reason").arg(cli_count(more)));
}

QStringList walk_capability_flags(const CliOptions& o, const QSet<QString>& seen_exts) {
    QStringList flags;
    for (const plx_workers::CapNeed& need : plx_workers::CAP_EXTS()) {
        const QString flag = QLatin1StringView(need.flag);
        // An extension may have been seen although its kind was not asked for. Its library is then
        // not needed, and loading it could bring a warning about matching that this run does not
        // do.
        if ((is_audio_flag(flag) && !o.audio) || (is_document_flag(flag) && !o.documents)) continue;
        const bool needed = std::any_of(seen_exts.begin(), seen_exts.end(),
                                        [&](const QString& ext) { return need.exts.contains(ext); });
        // Several table entries may carry the same flag; it is listed once, so its library is
        // warned of once.
        if (needed && !flags.contains(flag)) flags << flag;
    }
    std::sort(flags.begin(), flags.end());
    return flags;
}

void check_walk_capabilities(const CliOptions& o, const CliWalk& w) {
    const QStringList flags = walk_capability_flags(o, w.seen_exts);
    if (!flags.isEmpty()) {
        std::map<QString, QString> failed;
        // The check is advisory: an exception from it is swallowed with no failures recorded, and
        // the run goes on to the summary line.
        try {
            failed = plx_const::verify_capabilities(flags);
        } catch (...) {
            failed.clear();
        }
        // Walking the sorted flags rather than the map limits the warnings to what was asked for
        // and keeps them in name order.
        for (const QString& flag : flags) {
            const auto it = failed.find(flag);
            if (it == failed.end()) continue;
            cli_err(QStringLiteral("warning: %1 is installed but could not be imported (%2) — any matching that "
                                   "depends on it is DEGRADED in this scan")
                        .arg(flag, it->second));
            PLX_WARNING("[cli] capability %1 claims available but the import failed — %2", flag, it->second);
        }
    }
    const CliWalkCounters& c = w.counters;
    // Written even when no library needed checking. The AppleDouble and sidecar counts are told
    // here and not in the notes on standard error. Values fill the places by position, so a new
    // one must keep both orders in step.
    PLX_INFO("[cli] walk done — %1 image(s), %2 audio/doc, %3 cloud-skipped, %4 empty, %5 below-min-size, %6 "
             "unreadable folder(s), %7 AppleDouble, %8 sidecar(s) of walked media; roots=%9 similar=%10 min_size=%11",
             qint64(w.files.size()), qint64(w.media_files.size()), c.cloud_skipped, c.empty_skipped, c.small_skipped,
             c.unreadable_folders, c.appledouble_skipped, c.companions_skipped, qint64(w.roots.size()),
             w.find_similar, qint64(o.min_size));
}

}  // namespace plovex

/*
 * Sorts read failures by reason, keeping a tally per reason, a running total and a capped list of
 * path rows. Each noted failure goes through add_count, so the tallies keep growing after the rows
 * stop, and unread_summary builds its ordered view from the tallies alone.
 */
#include "pipeline/failure_book.h"

namespace plx_workers {

namespace {

QString text_of(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// One shared text per reason, so that a row holds no copy of its own.
const QString& reason_text(std::string_view reason) {
    static const QString locked = text_of("locked"), broken = text_of("broken"), gone = text_of("gone");
    if (reason == "locked") return locked;
    if (reason == "gone") return gone;
    // Any other text falls through to "broken", so a new reason in FAIL_BY_ERRNO also needs a
    // branch here.
    return broken;
}

}  // namespace

QString fail_reason(const plx_platform::OsError& error) {
    for (const ErrnoReason& e : FAIL_BY_ERRNO)
        if (error.code != 0 && error.code == e.code) return reason_text(e.reason);
    return reason_text("broken");
}

void FailureBook::_note_failure(const QString& path, const QString& reason) {
    add_count(reason, 1);
    // With 500 rows kept, the 501st failure is counted above but leaves no row.
    if (rows_.size() < std::size_t(FAIL_LIST_MAX)) rows_.emplace_back(path, reason);
}

void FailureBook::_note_os_failure(const QString& path, const plx_platform::OsError& error) {
    _note_failure(path, fail_reason(error));
}

void FailureBook::add_count(const QString& reason, std::int64_t n) {
    if (n <= 0) return;
    total_ += n;
    for (auto& [r, c] : counts_)
        if (r == reason) {
            c += n;
            return;
        }
    counts_.emplace_back(reason, n);
}

std::int64_t FailureBook::count(const QString& reason) const {
    for (const auto& [r, c] : counts_)
        if (r == reason) return c;
    return 0;
}

UnreadSummary FailureBook::unread_summary() const {
    UnreadSummary out;
    // "folder" is not in this list: 3 "locked" and 2 "folder" give a total of 3 here, while
    // noted_total() gives 5.
    std::vector<std::string_view> reasons(FILE_FAIL_REASONS.begin(), FILE_FAIL_REASONS.end());
    reasons.push_back(CHANGED_FAIL_REASON);
    for (const std::string_view reason : reasons) {
        const std::int64_t n = count(text_of(reason));
        if (n <= 0) continue;
        out.total += n;
        out.pairs.emplace_back(text_of(reason), n);
    }
    return out;
}

}  // namespace plx_workers

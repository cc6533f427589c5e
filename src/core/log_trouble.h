#pragma once
// Per-file trouble without flooding the log: the first few records of each
// kind are logged, the rest only counted, and at the end one line per kind
// says how many were left out:
//
//     plx_log::TroubleLog trouble;                          // one per walk or stage
//     PLX_TROUBLE(trouble, plx_log::Level::Warning, "[walk] unreadable",
//                 "[walk] unreadable: %1 (%2)", path, reason);
//     …
//     trouble.finish();   // "[walk] unreadable: … 37 more not logged"
//
// A record past the limit costs a lock and a comparison: its arguments are
// not formatted. Safe from any thread; the kind is compared by its text.
// The issue list of a stage keeps every file for the report; this only
// keeps the log readable.

#include "core/log.h"

#include <QString>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plx_log {

class TroubleLog {
public:
    static constexpr int FIRST_FEW = 5;
    explicit TroubleLog(int first_few = FIRST_FEW) : first_few_(first_few) {}
    ~TroubleLog() { finish(); }
    TroubleLog(const TroubleLog&) = delete;
    TroubleLog& operator=(const TroubleLog&) = delete;

    // Counts one record of `kind`; true while it is among the first few.
    bool take(std::string_view kind, Level level);
    // Logs "<kind>: … N more not logged" for every kind that had more than the
    // first few, in the order the kinds were first met, and starts counting
    // afresh. Called by the destructor.
    void finish();
    // Records of `kind` so far, logged or not.
    int count(std::string_view kind) const;

private:
    struct Kind {
        std::string name;
        Level level;
        int count;
    };
    const int first_few_;
    mutable std::mutex lock_;
    std::vector<Kind> kinds_;
};

}  // namespace plx_log

#define PLX_TROUBLE(trouble, level, kind, ...)                                  \
    do {                                                                        \
        if ((trouble).take(kind, level)) PLX_LOG_AT(level, __VA_ARGS__);       \
    } while (0)

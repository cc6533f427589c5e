#pragma once
// SavedScans: the window's side of saved scan files. Saving the duplicate
// sets with their flags, digests, ruled-out and AI sets; opening a file
// (large ones on a loader thread behind a busy dialog) with its refusals,
// the demotion of sets that no longer prove themselves, the replacement of
// the shown results and the notes brought back; the recent list and its
// menu; and the offer, after an unclean exit, to bring the last saved scan
// back.
//
// The file format and its reader live in store/saved_results.h; the window
// reaches in only through SavedScansHost. GUI thread only, except the one
// loader thread, which only reads the file.

#include "core/models.h"
#include "store/saved_results.h"
#include "ui/automation/saved_scans_host.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProgressDialog;

namespace plx_ui {

inline constexpr int RECENT_SAVED_MAX = 8;
inline constexpr long long LOAD_OFF_THREAD_BYTES = 8'388'608;   // from this size on, read off the GUI thread
inline constexpr int LOAD_POLL_MS = 20;
inline constexpr int CRASH_LOOK_BACK = 12;      // newest log groups the crash notice looks at
inline constexpr int CRASH_LOG_LINES = 400;
inline constexpr int LOAD_STRENGTH_FALLBACK = 90;
inline constexpr int DEMOTE_MAX_MEMBERS = 64;   // larger loaded sets are not tested
// The deletion-log actions that left files in the Recycle Bin.
inline const QStringList& BIN_ACTIONS() {
    static const QStringList actions{QStringLiteral("recycled")};
    return actions;
}

// Everything one read of a saved scan leaves: the sets (nothing when the
// file was refused) and the values the reader set beside them.
struct LoadedScan {
    std::optional<plx_models::ScanResult> groups;
    bool complete = true;
    bool saw_hard_links = true;
    plx_persist::DigestMap md5s;
    std::optional<plx_models::ScanResult> false_positives;
    std::optional<std::vector<QStringList>> ai_sets;
    QString refusal;
    // What the window takes over, made where the file was read (see
    // prepare_loaded_scan): the sets to show in the file's order (`groups`
    // moved in, the AI sets as they were, the others through the demotion);
    // among them the AI sets and the related groups; the ruled-out sets as
    // plain sets and their members; the extra copies over all sets; `md5s`
    // as the result model keeps digests (path and text).
    SetListPtr shown;
    SetListPtr ai;
    SetListPtr related;
    SetListPtr false_positive_sets;
    plx_models::PhotoList false_positive_infos;
    std::int64_t extras = 0;
    std::vector<std::pair<QString, QString>> md5_texts;
};

// load_results and the values it left, read on the calling thread.
LoadedScan read_saved_scan(const QString& path);

// The test of one pair of a loaded set; may throw.
using PairTest = std::function<bool(const plx_models::PhotoInfo& a, const plx_models::PhotoInfo& b, int max_dist)>;

// One entry per input set, in order: plain sets of 2 to 64 members that no
// pair proves (equal MD5s with equal sizes, or the pair test at the
// strength's distance) come back as "unverified" related groups. A pair whose
// test throws proves nothing. `test` empty: the engine's pair test.
plx_models::ScanResult _demote_unverifiable_loaded_sets(const plx_models::ScanResult& sets, double strength,
                                                        const plx_persist::DigestMap* md5s,
                                                        const PairTest& test = {});

// Fills `shown` and `ai_at` from the sets read, at `strength`: the plain
// sets whose members' path keys are exactly one of the file's AI sets stay
// as they are; every other set goes through the demotion. Any thread.
void prepare_loaded_scan(LoadedScan& loaded, double strength, const PairTest& test = {});

// The loader thread: reads one file, keeps what it read until the caller
// takes it. Made without a parent and held until it finished.
// No signals of its own: QThread's finished is the one used.
class ResultsLoadWorker final : public QThread {
public:
    using Reader = std::function<LoadedScan(const QString& path)>;
    struct Shared {
        std::atomic<bool> done{false};
        LoadedScan result;   // written before `done`, read after it
    };
    ResultsLoadWorker(QString path, Reader reader);
    std::shared_ptr<Shared> shared() const { return shared_; }

protected:
    void run() override;

private:
    QString path_;
    Reader reader_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// What a test changes; the defaults are the program's own.
struct SavedScansSeams {
    std::function<LoadedScan(const QString& path)> read;
    std::function<bool(const plx_models::ScanResult&, const plx_persist::SaveResultsOptions&)> save;
    std::function<bool(const QMap<QString, QString>&)> save_notes;
    std::function<QMap<QString, QString>()> load_notes;
    PairTest pair_test;
    std::function<QDateTime()> now_local;
    std::function<QString()> documents_dir;
    QString deletion_log;   // empty: the data home's
    // Called with the busy dialog once it is shown (a test renders it).
    std::function<void(QProgressDialog*)> on_busy_dialog;
};

class SavedScans {
public:
    explicit SavedScans(SavedScansHost& host, SavedScansSeams seams = {});

    // ---- Names and places ----
    static QString _scan_file_filter();
    QString _default_scan_name() const;
    QString _saved_scan_dir() const;
    std::optional<QString> _ask_save_scan_path();
    std::optional<QString> _ask_load_scan_path();
    std::optional<QString> _last_saved_scan() const;
    void _remember_saved_scan(const QString& path);
    void _fill_recent_scans_menu();

    // ---- Refusal ----
    // True (with the "already running" toast) while results must not change.
    bool _result_is_moving();
    // A large file is being read behind the busy dialog.
    bool loading() const { return loading_; }

    // ---- Saving ----
    plx_models::ScanResult _groups_to_save();
    std::optional<plx_models::ScanResult> _ai_sets_to_save(const plx_models::ScanResult& to_save);
    void _save_results_action();

    // ---- Opening ----
    // Reads the file (off the GUI thread when large) and prepares its sets
    // at `strength` where it was read.
    LoadedScan _load_results_blocking(const QString& path, int strength = LOAD_STRENGTH_FALLBACK);
    void _load_results_action(const std::optional<QString>& path = std::nullopt, bool confirm = true);

    // ---- After a crash ----
    QString _crash_reassurance_key() const;
    // Runs once per start, and only after an unclean exit; the window's
    // first show calls it.
    void _offer_crash_recovery();

private:
    void refuse_load(const QString& path, const QString& refusal);
    void replace_results(LoadedScan& loaded);
    void restore_notes();

    SavedScansHost& host_;
    SavedScansSeams seams_;
    bool loading_ = false;
    bool crash_offered_ = false;
};

}  // namespace plx_ui

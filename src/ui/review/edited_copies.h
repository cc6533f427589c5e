#pragma once
// EditedCopies: the pass the user asks for after a scan that finds edited
// copies (photos an image-embedding model judges alike although their
// hashes differ) among the photos in no set yet, and how its new sets join
// the result; and the glow that draws the eye to its button once per scan.
// The pass runs on an AIDiscoverWorker registered with the busy overlay.
//
// GUI thread only. The worker fills the records' embeddings through their
// set-once fields; nothing here reads them.

#include "core/models.h"
#include "ui/results/result_model.h"
#include "ui/review/review_host.h"
#include "ui/services/feature_tips.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSet>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>

class QPushButton;

namespace plx_ui {

class BusyOverlay;
class GroupViews;
class ToastHost;

// What the pass needs of the window beyond the review chrome.
class EditedCopiesHost {
public:
    virtual ~EditedCopiesHost() = default;
    virtual bool _scanning() const = 0;
    // The "Find edited copies" button; null when not built.
    virtual QPushButton* _ai_find_btn() = 0;
    // The side panel's AI line and the button's state.
    virtual void _refresh_ai_line() = 0;
    virtual void _hero_sub(const QString& text) = 0;
    virtual void _restate_dup_hero() = 0;
};

// What the worker reports when it is done.
struct EditedCopiesOutcome {
    plx_models::ScanResult sets;
    std::int64_t embed_tried = 0;
    std::int64_t embed_failed = 0;
};

// What the controller works with; every pointer must outlive it.
struct EditedCopiesHosts {
    ResultModel* model = nullptr;
    ReviewChrome* chrome = nullptr;
    EditedCopiesHost* host = nullptr;
    BusyOverlay* busy = nullptr;
    GroupViews* views = nullptr;
    ToastHost* toasts = nullptr;
    // Seams; empty: the program's own.
    std::function<AiDeps()> deps;
    // Makes the pass's worker (an AIDiscoverWorker by default) over the
    // records and the covered paths.
    std::function<QThread*(const plx_models::PhotoList& infos, const QSet<QString>& covered, QObject* parent)>
        make_worker;
    // Ignored pairs taken apart; empty: _filter_ignored_groups.
    std::function<plx_models::ScanResult(plx_models::ScanResult)> filter_ignored;
};

class EditedCopies : public QObject {
    Q_OBJECT
public:
    explicit EditedCopies(EditedCopiesHosts hosts, QObject* parent = nullptr);
    ~EditedCopies() override;

    // The "Find edited copies" button's slot.
    void _find_edited_copies();
    // The apply step for the result `from` delivered.
    void _apply_ai_result(QThread* from, const EditedCopiesOutcome& outcome);

    void _start_ai_glow();
    void _stop_ai_glow();
    // A scan starts: the worker is forgotten and the glow may show again.
    void _on_scan_start();

    bool running() const { return _ai_worker && _ai_worker->isRunning(); }

    QPointer<QThread> _ai_worker;
    bool _ai_glow_done = false;
    QPointer<QPropertyAnimation> _ai_glow_anim;

private:
    void wire(QThread* worker);
    void take_in(const EditedCopiesOutcome& outcome, QThread* owner);
    EditedCopiesHosts h_;
};

}  // namespace plx_ui

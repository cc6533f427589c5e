#pragma once
// FolderWatcher: the scanned folders' file-system changes as one plain
// signal, `changed`, with no paths and no kinds. Changes that cannot matter
// to a duplicate search (folders, partial and temporary files, office lock
// files, the program's own folders, the folders scans skip) are dropped.
//
//     auto* fw = new FolderWatcher(window);
//     connect(fw, &FolderWatcher::changed, window, &Window::on_changed);   // queued
//     fw->start(folders, {thumb_dir});   // false: not available here
//     ...; fw->stop();
//
// start() returns once each root's own folder is watched; the folders under
// them are watched on the notifier's reader thread, which emits `armed` when
// it is done (is_active() then tells whether every tree is covered whole).
//
// Threads: start, stop, arming and is_active on the owner's (GUI) thread;
// `changed` and `armed` are emitted on the notifier's reader thread, so a
// slot of a GUI object runs queued. The filter reads only what start() fixed before the reader began.
// stop() waits at most STOP_WAIT_MS; a reader thread that outlives the wait
// is left referenced and ends on its own; it never reaches this object
// again, since the observer delivers nothing once stop() has returned.

#include "platform/change_notifier.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace plx_workers {

class FolderWatcher : public QObject {
    Q_OBJECT

public:
    static constexpr int STOP_WAIT_MS = 2000;
    // Name endings that never count: the partial-download endings, then two more.
    static const QStringList& _NOISE_EXTS();

    // The observer maker; null takes the platform's own. Tests swap it.
    using MakeObserver = std::function<std::unique_ptr<plx_platform::ChangeObserver>()>;

    explicit FolderWatcher(QObject* parent = nullptr, MakeObserver make = {});
    ~FolderWatcher() override;

    // Stops any running observer, then watches the distinct roots of
    // `folders`. True only when every distinct root is watched whole and the
    // observer runs; a root that cannot be is logged and the others still
    // report changes.
    virtual bool start(const QStringList& folders, const QStringList& ignore_dirs = {});
    // Safe at any time; blocks at most STOP_WAIT_MS.
    virtual void stop();
    // The observer runs and every root's watch still covers its tree (a tree
    // still being walked counts until it is known not to fit).
    virtual bool is_active() const;
    // The observer of the last start is still walking its trees.
    virtual bool arming() const;

    // The roots worth watching: existing folders, each once, none inside another.
    static QStringList _distinct_roots(const QStringList& folders);

    // The filter, for one event under `root` (a normalised key); tests call it.
    struct Filter {
        QString root;                  // normalised, no trailing separator
        QStringList ignored_prefixes;  // normalised, separator appended
        bool passes(const plx_platform::FsEvent& event) const;
    };

signals:
    void changed();
    // The trees of the last start are walked.
    void armed();

private:
    MakeObserver make_;
    std::unique_ptr<plx_platform::ChangeObserver> observer_;
};

}  // namespace plx_workers

#pragma once
// Fixtures of the history windows' tests: deletion-log lines written into
// the sandbox's data home, a main window that keeps stacks and a scan
// history and records what it is asked, and batches made from paths.

#include "core/data_home.h"
#include "core/probes.h"
#include "i18n/i18n.h"
#include "ui/removal/history_host.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/removal_test_support.h"

#include <QDir>

#include <QFile>

#include <gtest/gtest.h>

namespace plx_test {

inline QByteArray log_line(const QByteArray& time, const QByteArray& action, const QByteArray& batch, qint64 size,
                           const QByteArray& set, const QByteArray& path) {
    return time + '\t' + action + '\t' + batch + '\t' + QByteArray::number(size) + '\t' + set + '\t' + path + '\n';
}

// `n` lines of one group, each with its own path (and set id when asked).
inline QByteArray log_group(const QByteArray& time, const QByteArray& action, const QByteArray& batch, int n,
                            qint64 size = 1000, bool own_sets = false) {
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += log_line(time, action, batch, size, own_sets ? QByteArray::number(i) : QByteArray("1"),
                        "/photos/" + batch + "/IMG_" + QByteArray::number(i) + ".jpg");
    return out;
}

// A file waiting in the quarantine for each origin, as a quarantine removal
// leaves it: the history offers Restore only for rows with one.
inline void quarantine_waits(const QStringList& origins) {
    ASSERT_TRUE(QDir().mkpath(plx_const::QUARANTINE_DIR()));
    int i = 0;
    for (const QString& origin : origins) {
        const QString dest = QDir(plx_const::QUARANTINE_DIR()).filePath(QStringLiteral("waiting_%1.jpg").arg(i++));
        QFile f(dest);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("quarantined");
        f.close();
        plx_ui::_remember_quarantine_origin(dest, origin);
    }
}

inline void write_log(const QByteArray& text) {
    QFile f(plx_const::LOG_PATH());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// A batch of `n` files that went to the quarantine under the log id.
inline plx_ui::BatchPtr batch_of(const QString& log_id, int n, std::int64_t size_each = 1000) {
    auto b = std::make_shared<plx_ui::DeleteBatch>();
    for (int i = 0; i < n; ++i) {
        const QString src = QStringLiteral("/photos/%1/IMG_%2.jpg").arg(log_id).arg(i);
        b->entries.push_back({src, QStringLiteral("/q/IMG_%1.jpg").arg(i)});
        b->verify.insert(plx_const::normpath_key(src), {size_each, 0.0});
    }
    b->log_batch = log_id;
    b->log_action = QStringLiteral("quarantined");
    return b;
}

class FakeHistoryHost : public plx_ui::HistoryHost {
public:
    plx_json::Array history;
    plx_ui::UndoStacks stacks;
    int undos = 0;
    int restores = 0;
    std::vector<std::pair<QString, QString>> toasts;   // kind, text

    plx_json::Array& scan_history() override { return history; }
    plx_ui::UndoStacks& undo_stacks() override { return stacks; }
    // As the window's undo: the newest batch moves to the redo stack.
    void undo_last() override {
        ++undos;
        if (plx_ui::BatchPtr b = stacks.pop_undo()) stacks.redo_stack().push_back(b);
    }
    void _restore_quarantined() override { ++restores; }
    void toast(const QString& text, const QString& kind) override { toasts.push_back({kind, text}); }

    void push(const plx_ui::BatchPtr& b) { stacks._push_undo(b, 0.0); }
    void add_scan(const QString& timestamp, const QString& folder, double files, double dupes = 0, double sets = 0,
                  plx_json::Value elapsed = 1.5) {
        plx_json::Object rec;
        rec.insert(QStringLiteral("timestamp"), timestamp);
        rec.insert(QStringLiteral("folder"), folder);
        rec.insert(QStringLiteral("files_scanned"), files);
        rec.insert(QStringLiteral("duplicates_found"), dupes);
        rec.insert(QStringLiteral("sets"), sets);
        rec.insert(QStringLiteral("elapsed"), std::move(elapsed));
        history.push_back(std::move(rec));
    }
};

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override { plx_i18n::set_language("en"); }
    RemovalSandbox sandbox;
    FakeHistoryHost host;
};

}  // namespace plx_test

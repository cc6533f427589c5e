#pragma once
// The folder tree: the scan roots as a tree of tick boxes read from disk one
// level per expansion, each sub-folder's total size summed by a background
// walker, and the topmost fully ticked folders as the choice. Folders are
// listed through plx_platform::folder_access(), so tests fail or slow chosen
// folders. GUI thread, apart from FolderSizeWorker::run.

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QThread>

#include <atomic>
#include <optional>
#include <tuple>
#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace plx_ui {

inline constexpr int SIZE_FLUSH_MS = 100;
// On column 0 the "loaded" flag, on column 1 the "skipped" flag.
inline constexpr int LOADED_ROLE = Qt::UserRole + 1;
inline constexpr int SKIP_ROLE = Qt::UserRole + 1;
// How long a replaced walker and the walker at closing are waited for before
// they are detached.
inline constexpr int SIZER_REPLACE_WAIT_MS = 200;
inline constexpr int SIZER_CLOSE_WAIT_MS = 500;

// Sums the bytes of regular files below each folder, without entering or
// counting symbolic links; one `sized` per folder whose walk completed.
class FolderSizeWorker final : public QThread {
    Q_OBJECT
public:
    FolderSizeWorker(QStringList paths, QObject* parent = nullptr);
    // Any thread: the walk ends at its next test and reports nothing more.
    void stop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }

signals:
    void sized(const QString& path, qint64 total, bool unreadable);

protected:
    void run() override;

private:
    const QStringList paths_;
    std::atomic<bool> stop_{false};
};

// One folder's total, walked on the calling thread; nothing when `stop` was
// raised first. `unreadable`: a folder or entry could not be read.
struct FolderTotal {
    qint64 bytes = 0;
    bool unreadable = false;
};
std::optional<FolderTotal> sum_folder(const QString& path, const std::atomic<bool>& stop);

// The "skip" pill of a folder that could not be read, on column 1.
class SkipPillDelegate final : public QStyledItemDelegate {
public:
    static constexpr int PAD = 9;
    static constexpr int INSET = 3;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FolderTreeDialog final : public QDialog {
    Q_OBJECT
public:
    explicit FolderTreeDialog(const QStringList& roots, QWidget* parent = nullptr);
    ~FolderTreeDialog() override;

    // The topmost fully ticked folders in tree order. Callable after close.
    QStringList chosen() const;

    void done(int code) override;

    QTreeWidget* tree() const { return tree_; }
    QLabel* count_label() const { return count_; }
    QPushButton* ok_button() const { return ok_; }
    // The item of a folder path; null when none is shown.
    QTreeWidgetItem* item_of(const QString& path) const { return items_.value(path); }
    FolderSizeWorker* current_sizer() const { return sizer_; }
    // Shows the reports waiting for the flush timer now.
    void _flush_sizes();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // `attach` false: made for the parent but left for the caller to add.
    QTreeWidgetItem* _add_node(QTreeWidgetItem* parent, const QString& path, const QString& label, bool attach = true);
    void _expand(QTreeWidgetItem* item);
    void _mark_skipped(QTreeWidgetItem* item);
    void _item_changed(QTreeWidgetItem* item, int column);
    void _size_children(QTreeWidgetItem* item);
    void _on_sized(const QString& path, qint64 total, bool unreadable);
    void _refresh_count();
    void _stop_sizer();
    void _recompute_ancestors(QTreeWidgetItem* item);

    QTreeWidget* tree_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* ok_ = nullptr;
    QTimer* flush_timer_ = nullptr;
    QIcon folder_icon_;
    QPointer<FolderSizeWorker> sizer_;
    QHash<QString, qint64> sizes_;
    QHash<QString, QTreeWidgetItem*> items_;
    std::vector<std::tuple<QString, qint64, bool>> pending_;
};

// True when the folder lists a sub-folder (links not followed); false also
// when it cannot be listed.
bool _has_subdir(const QString& path);

}  // namespace plx_ui

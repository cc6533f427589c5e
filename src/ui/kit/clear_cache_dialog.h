#pragma once
// The dialog that clears the data the program keeps in its data home (hash
// cache, thumbnails, saved results, notes, pre-delete backups and the "never
// match again" memory), never the user's own files; the checks its callers
// make first; and the main window's road through it to a toast or a
// warning. Built in its own library (plx_ui_kit_clearing) over the clearing
// services. GUI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace plx_ui {

class BusyHost;
class ToastHost;

// What a clear did, read after the dialog closed.
struct ClearSummary {
    QStringList keys;   // hash, thumbs, results, notes, backups, ignore: those cleared, in this order
    std::int64_t removed = 0;
    std::int64_t freed = 0;   // bytes
};

class ClearCacheDialog : public QDialog {
    Q_OBJECT
public:
    // Measures every store now and offers one row each; a store with nothing
    // in it cannot be chosen. `busy`: the window asked before clearing.
    explicit ClearCacheDialog(QWidget* parent = nullptr, BusyHost* busy = nullptr);

    // No value until a clear ran.
    std::optional<ClearSummary> summary;
    // Paths that could neither be deleted nor emptied.
    QStringList unresolved;

    // The row of a store ("hash" … "backups", and "ignore" for the memory).
    QCheckBox* box(const QString& key) const;
    QLabel* note(const QString& key) const;
    QPushButton* clear_button() const { return clear_btn_; }
    QPushButton* cancel_button() const { return cancel_btn_; }

    // The clear action: the chosen stores go, or with nothing chosen the
    // dialog is rejected. While a scan or background pass runs it refuses
    // and stays open.
    void run_clear();

private:
    void add_row(const QString& key, const QString& text, const QString& note, bool enabled, bool ticked);

    BusyHost* busy_;
    std::map<QString, QCheckBox*> boxes_;
    std::map<QString, QLabel*> notes_;
    QPushButton* clear_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
};

// True while the window's scan worker runs or a background worker is busy;
// false without a window.
bool cache_is_in_use(const BusyHost* window);

// Asks whether to clear the hash cache alone; while the cache is in use it
// says a scan is running instead and answers false. True only for Yes.
bool confirm_clear_hash_cache(QWidget* parent, const BusyHost* window);

// The main window's road: unless a scan or pass is busy, runs the dialog;
// after a clear either warns that some files could not be cleared (the app
// holds them) or shows what was cleared as an information toast on `toasts`.
void _show_clear_dialog(QWidget* window, ToastHost& toasts, BusyHost* busy);

// The toast's list of what was cleared: the stores' fragments joined by ", ".
QString cleared_what(const QStringList& keys);

// How the dialog and its boxes are shown: by default message boxes and the
// dialog run through _exec_dialog; tests put recorders in place for a scope.
struct ClearPrompts {
    std::function<void(QWidget* parent, const QString& title, const QString& text)> info;
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> ask;   // Yes/No
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    std::function<int(ClearCacheDialog* dialog)> run;
};
class ScopedClearPrompts {
public:
    explicit ScopedClearPrompts(ClearPrompts fake);
    ~ScopedClearPrompts();
    ScopedClearPrompts(const ScopedClearPrompts&) = delete;
    ScopedClearPrompts& operator=(const ScopedClearPrompts&) = delete;

private:
    ClearPrompts previous_;
};

}  // namespace plx_ui

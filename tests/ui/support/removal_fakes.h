#pragma once
// The "not offered" answers that fakes of the removal side's window give:
// the interfaces themselves have none, so the window must answer every
// call, and a fake derives from a base here and overrides what its test
// plays.

#include "ui/kit/host/bulk_bar_host.h"
#include "ui/kit/host/toast_host.h"
#include "ui/removal/road_host.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace plx_test {

// A removal road's window that shows no progress, keeps no preference store
// and no notes, lends no bulk bar, names no ZIP, gathers nothing, is never
// away or in a scheduled scan, and confirms a removal with the road's own
// route. Its warnings strip is a warning toast.
class NotOfferedRemovalHost : public plx_ui::RemovalHost {
public:
    plx_ui::RemovalProgress* removal_progress() override { return nullptr; }
    void _quiesce_thumbnails() override {}
    plx_cache::PreferenceDB* _pref_store() override { return nullptr; }
    void _refresh_learn_weights() override {}
    plx_ui::SavedNotes* notes() override { return nullptr; }
    void _show_warning(const QString& text, const QString& action_label, std::function<void()> action) override {
        road_toasts().toast(text, QStringLiteral("warning"), action_label, std::move(action));
    }
    void _withdraw_warning(const QString&) override {}
    void _quarantine_changed() override {}
    bool bulk_begin(int, bool) override { return false; }
    void bulk_step(int) override {}
    void bulk_end(const char*, int) override {}
    std::optional<QString> ask_new_zip_path() override { return std::nullopt; }
    std::optional<std::pair<QString, QString>> _ask_consolidate_options(bool) override { return std::nullopt; }
    bool _scheduled_scan_context() const override { return false; }
    bool _window_away() const override { return false; }
    bool _scan_roots_lost() const override { return false; }
    void _offer_consolidate_after_delete(int, bool) override {}
    plx_ui::ConfirmAnswer _confirm_removal(const plx_ui::ConfirmRequest& request) override {
        plx_ui::ConfirmAnswer answer;
        answer.accepted = true;
        answer.kind = request.kind;
        answer.dest = request.dest.value_or(QString());
        return answer;
    }
};

// The side panel's bulk bar, recording what a removal or a restore did with
// it; `taken` plays another operation holding it.
class RecordingBulkBar final : public plx_ui::BulkBarHost {
public:
    bool taken = false;
    bool lent = false;
    bool cancellable = false;
    bool danger = false;
    bool cancelled = false;
    int total = -1;
    std::vector<int> steps;
    QString end_key;
    int end_n = -1;
    bool _bar_is_taken(bool) const override { return taken; }
    bool _bulk_bar_begin(int t, bool can_stop, bool in_danger) override {
        if (taken) return false;
        lent = true;
        total = t;
        cancellable = can_stop;
        danger = in_danger;
        cancelled = false;
        return true;
    }
    void _bulk_bar_step(int done) override { steps.push_back(done); }
    void _bulk_bar_cancel() override { cancelled = true; }
    bool _bulk_bar_cancelled() const override { return cancelled; }
    void _bulk_bar_end(const char* key, int n) override {
        lent = false;
        end_key = QString::fromLatin1(key);
        end_n = n;
    }
    void _bulk_bar_release() override { lent = false; }
};

}  // namespace plx_test

#pragma once
// What the regroup and the deep check need of the window beyond the review's
// other hosts: the strength controls (value label, slow hint, Apply, the
// regroup note), the headline's parts, the empty-result actions, the deep
// button and progress bar, the busy overlay and the search box. The window
// implements it; tests fake it.
//
// GUI thread only.

#include "core/models.h"
#include "engine/deep/cnn_groups.h"
#include "ui/review/review_host.h"

#include <QString>

#include <optional>
#include <vector>

class QThread;

namespace plx_ui {

class RefineHost {
public:
    virtual ~RefineHost() = default;

    // ---- Strength controls (each does nothing where its widget is gone) ----
    // The slider and the Apply button exist.
    virtual bool _has_strength_controls() const = 0;
    virtual void _set_strength_label(const QString& text) = 0;
    virtual void _set_apply_visible(bool on) = 0;
    // Empty hides the hint or the note row.
    virtual void _set_slow_hint(const QString& text) = 0;
    virtual void _set_regroup_note(const QString& text) = 0;
    // Scans look for similar images and for rotated or cropped variants.
    virtual bool _slow_matching_on() const = 0;
    // A background pass holds the busy overlay.
    virtual bool _busy_pass_registered() const = 0;
    // The bulk bar the regroup holds runs without an end.
    virtual void _bar_endless() = 0;

    // ---- Headline and result chrome ----
    virtual QString _hero_headline() const = 0;
    virtual void _set_headline(const QString& text) = 0;
    virtual void _hero_sub(const QString& text) = 0;
    // "{n} sets" with "Each set holds one file and its copies" and `extra`.
    virtual void _set_result_hero(const plx_models::SetListPtr& sets, const QString& extra) = 0;
    // The sub-line and the loosen and add-folder actions of an empty result.
    virtual EmptyState _empty_result_actions() = 0;
    virtual void _teardown_results_chrome() = 0;
    virtual void _clear_search_box() = 0;

    // ---- Deep check ----
    // The deep button's text, and its enabled state when given.
    virtual void _set_deep_button(const QString& text, std::optional<bool> enabled) = 0;
    // The progress bar at `percent` (0 to 100); nothing hides it.
    virtual void _set_progress(std::optional<int> percent) = 0;
    // The progress band's "work" state at a fraction.
    virtual void _band_work(double fraction) = 0;
    virtual int _results_strength() const = 0;
    // The AI pair cosines of the last scan worker; nothing without one.
    virtual std::optional<plx_hashing::PairCosineMap> _ai_pair_cos() const = 0;
    // The automatic refine of the running scan is still due.
    virtual void _set_deep_refine_pending(bool on) = 0;
    // The busy overlay: a pass registers its worker and ends it.
    virtual void _busy_show(int total, QThread* worker) = 0;
    virtual void _busy_hide() = 0;
};

}  // namespace plx_ui

/*
 * Lets the filter controller run without the real window. FilterRig builds the view controller
 * first and the filter controller on top of it, then gives the render pointers to both. A filter
 * change travels from the fake combos and search field through the controller to the fake view
 * host, which counts the re-render and runs it through the rig's callback. The combos are not
 * connected to the controller, so after changing one a test calls the handler or refresh it wants.
 * The counters in both fakes let tests check how often something happened as well as its result.
 */
#pragma once
// Fakes of what the result filters reach: the window's filter combos with
// their items and data, the search field, custom bounds, the two settings,
// the chip row and the side panel's calls; a view host that re-renders as
// the window's plain full render does; and a rig that wires the render,
// selection, view and filter controllers.

#include "render_fakes.h"

#include "ui/review/filter_host.h"
#include "ui/review/filters.h"
#include "ui/review/view.h"
#include "ui/review/view_host.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>

#include <map>

namespace plx_test {

// Owns the combos and the chip row, none of which has a parent widget; the destructor deletes
// them.
class FakeFilterHost final : public plx_ui::FilterHost {
public:
    FakeFilterHost() {
        add(u"type_combo", {{"All types", 0}, {"Photos only", 1}, {"Videos only", 2}, {"Audio", 3}, {"Documents", 4}});
        add(u"showsize_combo", {{"All sizes", 0}, {"≥ 100 KB", 102400}, {"≥ 500 KB", 512000}, {"≥ 1 MB", 1048576}});
        add(u"date_combo", {{"Any date", 0}, {"Last 7 days", 1}, {"Last 30 days", 2}, {"This year", 3}});
        add(u"minsim_combo", {{"Any match", 0}, {"≥70%", 70}, {"≥80%", 80}, {"≥90%", 90}, {"≥95%", 95}});
        add(u"show_combo", {{"All sets", 0}, {"Exact copies", 1}, {"Reviewed", 2}, {"Unreviewed", 3}});
        add(u"folder_filter_combo", {{"All folders", 0}});
        add(u"copies_combo", {{"Any number", 0}, {"3 or more", 3}, {"5 or more", 5}});
        add(u"setsize_combo", {{"Any size", 0}, {"≥ 100 MB", 104857600}});
        row = new QWidget;
        row_layout = new QHBoxLayout(row);
    }
    ~FakeFilterHost() override {
        delete row;
        for (auto& [name, combo] : combos) delete combo;
    }

    // An unknown name gives null instead of failing.
    QComboBox* filter_combo(QStringView name) override {
        const auto it = combos.find(name.toString());
        return it == combos.end() ? nullptr : it->second;
    }
    QLineEdit* search_field() override { return &search; }
    // A stored bound that yields no valid range is reported as absent, so the caller sees the same
    // as when none was set.
    std::optional<plx_ui::CustomSizeFilter> custom_filter(QStringView name) override {
        const auto it = custom.find(name.toString());
        if (it == custom.end() || !plx_ui::custom_size_bounds(it->second)) return std::nullopt;
        return it->second;
    }
    // Counted before the throw, so a test can see that the clear was attempted. When it throws,
    // the entry stays in the map.
    void clear_custom_filter(const QString& name) override {
        ++custom_clears;
        if (throw_on_custom_clear) throw std::runtime_error("clear failed");
        custom.erase(name);
    }
    bool ignore_same_folder() const override { return same_folder; }
    bool exclude_hardlinks() const override { return hard_links; }
    QWidget* chip_row() override { return row; }
    QHBoxLayout* chip_row_layout() override { return row_layout; }
    void refresh_filter_pane() override {
        ++pane_refreshes;
        if (on_pane_refresh) on_pane_refresh();
    }
    void open_filter_tab() override { ++tab_opens; }
    QWidget* ai_found_line() override { return ai_line ? &ai_widget : nullptr; }
    QWidget* batch_bar() override { return nullptr; }

    // Counts each combo's index changes that reached its listeners.
    std::map<QString, int> changes;
    std::map<QString, QComboBox*> combos;
    std::map<QString, plx_ui::CustomSizeFilter> custom;
    QLineEdit search;
    QWidget* row = nullptr;
    QHBoxLayout* row_layout = nullptr;
    QWidget ai_widget;
    bool ai_line = true, same_folder = false, hard_links = false, throw_on_custom_clear = false;
    int pane_refreshes = 0, tab_opens = 0, custom_clears = 0;
    // Run by each pane refresh (a bench does there what the real pane does).
    std::function<void()> on_pane_refresh;

private:
    void add(QStringView name, std::initializer_list<std::pair<const char*, long long>> items) {
        auto* combo = new QComboBox;
        for (const auto& [text, data] : items) combo->addItem(QString::fromUtf8(text), data);
        const QString key = name.toString();
        // Connected after the items are added: the first addItem moves an empty combo from index
        // -1 to 0, and that move must not be counted. Changes made while the combo's signals are
        // blocked are not counted either, which is how tests tell a silent reset from a normal
        // one.
        QObject::connect(combo, &QComboBox::currentIndexChanged, [this, key] { ++changes[key]; });
        combos[key] = combo;
    }
};

// Apart from counting re-renders and headline updates and asking the two callbacks, the calls do
// nothing.
class FilterViewHost final : public plx_ui::ViewHost {
public:
    int _sort_index() const override { return 0; }
    void _set_result_tab_index(int) override {}
    void _set_back_visible(bool) override {}
    void _rerender_preserving_marks(bool) override {
        ++rerenders;
        if (rerender) rerender();
    }
    void _restate_dup_hero() override { ++heroes; }
    void _exit_review_view() override {}
    void _apply_group_view() override {}
    bool _save_settings_now() override { return true; }
    void _set_review_text(const QString&) override {}
    // Without a callback there is no show filter.
    std::optional<QString> _show_filter_key() const override { return show ? show() : std::nullopt; }
    void _nav_highlight(plx_ui::SetCardView*) override {}

    int rerenders = 0, heroes = 0;
    std::function<void()> rerender;
    std::function<std::optional<QString>()> show;
};

struct FilterRig {
    FilterRig() {
        plx_ui::ViewHosts vh;
        // The hosts hold raw pointers to members of this rig, so it must stay where it was built.
        // The controllers are declared after what they point to and are therefore destroyed before
        // it.
        vh.model = &r.model;
        vh.render = r.render.get();
        vh.window = &r.window;
        vh.host = &view_host;
        view = std::make_unique<plx_ui::ViewController>(vh);
        view->selection = r.selection.get();
        r.render->view = view.get();
        plx_ui::FilterHosts fh;
        fh.model = &r.model;
        fh.render = r.render.get();
        fh.view = view.get();
        fh.selection = r.selection.get();
        fh.window = &r.window;
        fh.view_host = &view_host;
        fh.host = &host;
        // A fixed clock, so date filters give the same answer on any day.
        fh.now_s = [] { return 1'750'000'000.0; };
        filters = std::make_unique<plx_ui::FilterController>(fh);
        r.render->filters = filters.get();
        // The window's plain full render with the side panel left alone.
        view_host.rerender = [this] { render(); };
        // Reads the controller's state when asked, not when the rig is built, so the view sees
        // each change of the show filter.
        view_host.show = [this] { return filters->_chip_active; };
    }
    // Puts the same list in both places and does not render; tests that need cards call render()
    // afterwards.
    void show_sets(plx_models::SetListPtr sets) {
        r.model.current_groups = sets;
        r.model._dup_groups = sets;
    }
    void render() {
        r.render->_render_all(true, false);
        r.finish_page();
    }
    // Throws for a misspelt name, where filter_combo would return null.
    QComboBox* combo(const char* name) { return host.combos.at(QString::fromLatin1(name)); }

    RenderRig r;
    FakeFilterHost host;
    FilterViewHost view_host;
    std::unique_ptr<plx_ui::ViewController> view;
    std::unique_ptr<plx_ui::FilterController> filters;
};

}  // namespace plx_test

// The Toolbox pane: the window's occasional tools in five groups. A row with
// one command runs it on a click; a row with several opens on one link per
// command. Rows say what is there (files in quarantine, saved scans,
// clean-up findings) and why a tool cannot run now. The tools themselves
// are reached through ToolboxHost.

#include "ui/shell/panel/side_panel.h"

#include "core/data_home.h"
#include "core/display_format.h"
#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/panel_rows.h"
#include "ui/services/quarantine_index.h"
#include "ui/services/ui_state.h"
#include "ui/shell/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace plx_ui {

namespace {

void run_html(ToolboxHost& h) { h.export_report(QStringLiteral("html")); }
void run_csv(ToolboxHost& h) { h.export_report(QStringLiteral("csv")); }
void run_json(ToolboxHost& h) { h.export_report(QStringLiteral("json")); }

// Each entry gives a command key, a label key, the action to run and a waits flag. With the flag
// true, the command is held back while a scan runs; _refresh_toolbox_pane reads it both for the
// row's reason and for the link's enabled state.
constexpr ToolCommand LOOK_AGAIN[] = {
    {"deep_analysis", "deep_analysis", [](ToolboxHost& h) { h._start_deep_analyze(); }, true},
    {"find_copies_image", "find_copies_image", [](ToolboxHost& h) { h._find_copies_of_image(); }, true},
};
constexpr ToolCommand BULK[] = {{"bulk_select", "bulk_select", [](ToolboxHost& h) { h._open_power_select(); }, true}};
constexpr ToolCommand RENAME[] = {{"rename_dupes", "rename_dupes", [](ToolboxHost& h) { h.rename_selected(); }, true}};
constexpr ToolCommand CONSOLIDATE[] = {
    {"pn_consolidate", "pn_consolidate", [](ToolboxHost& h) { h._consolidate_keepers(); }, true}};
constexpr ToolCommand REPORT[] = {
    {"pn_export_html", "pn_export_html", run_html, true},
    {"pn_export_csv", "pn_export_csv", run_csv, true},
    {"pn_export_json", "pn_export_json", run_json, true},
};
constexpr ToolCommand SAVED[] = {
    {"pn_save_scan", "pn_save_scan", [](ToolboxHost& h) { h._save_results_action(); }, true},
    {"pn_open_scan", "pn_open_scan", [](ToolboxHost& h) { h._load_results_action(); }, true},
};
// Both commands have waits set to false, so this row never shows the scanning reason and its links
// stay enabled during a scan.
constexpr ToolCommand LOOK_BACK[] = {
    {"history", "history", [](ToolboxHost& h) { h._show_history(); }, false},
    {"resource_monitor", "resource_monitor", [](ToolboxHost& h) { h._show_resource_monitor(); }, false},
};
constexpr ToolCommand CLEANUP[] = {
    {"cu_menu_files", "cu_menu_files", [](ToolboxHost& h) { h._show_cleanup_view(); }, true},
    {"cu_menu_empty", "cu_menu_empty", [](ToolboxHost& h) { h._remove_empty_folders_found(); }, true},
};
// The flags differ on purpose of use: clearing stays available during a scan while the rescan link
// is disabled, so the row as a whole is not marked as waiting.
constexpr ToolCommand CACHE[] = {
    {"pn_clear_cache", "pn_clear_cache", [](ToolboxHost& h) { h._show_clear_dialog(); }, false},
    {"pn_rescan", "pn_rescan", [](ToolboxHost& h) { h._force_rescan_now(); }, true},
};
constexpr ToolCommand QUARANTINE[] = {
    {"quarantine_restore", "quarantine_restore", [](ToolboxHost& h) { h._restore_quarantined(); }, false}};

// A row holds its key, its label key and its commands. The row keys are also compared as literal
// text in _pn_toolbox_value and _refresh_toolbox_pane, so renaming one here means changing it
// there too.
constexpr ToolRow FIND_ROWS[] = {{"tb_look_again", "pn_tb_look_again", LOOK_AGAIN}};
constexpr ToolRow ACT_ROWS[] = {
    {"tb_bulk", "bulk_select", BULK},
    {"tb_rename", "rename_dupes", RENAME},
    {"tb_consolidate", "pn_consolidate", CONSOLIDATE},
};
constexpr ToolRow OUT_ROWS[] = {{"tb_report", "pn_tb_report", REPORT}, {"tb_saved", "pn_tb_saved", SAVED}};
constexpr ToolRow BACK_ROWS[] = {{"tb_look_back", "pn_tb_look_back", LOOK_BACK}};
constexpr ToolRow TIDY_ROWS[] = {
    {"tb_cleanup", "pn_tb_cleanup", CLEANUP},
    {"tb_cache", "pn_tb_cache", CACHE},
    {"tb_quarantine", "quarantine_restore", QUARANTINE},
};
// Groups and rows appear in the pane in the order of these tables, since _fill_toolbox_pane walks
// them from front to back.
constexpr ToolGroup GROUPS[] = {
    {"pn_tb_find_h", FIND_ROWS}, {"pn_tb_act_h", ACT_ROWS},   {"pn_tb_out_h", OUT_ROWS},
    {"pn_tb_back_h", BACK_ROWS}, {"pn_tb_tidy_h", TIDY_ROWS},
};

// Joins row and command keys into one lookup key, for example "tb_report/pn_export_csv". Building
// and refreshing must both use it, or the refresh would not find the buttons.
QString link_key(const char* row, const char* command) {
    return QString::fromLatin1(row) + QLatin1Char('/') + QString::fromLatin1(command);
}

// Compares the text of the keys with qstrcmp, because equal literals from different places need
// not share an address.
bool usable_without_result(const char* key) {
    return std::any_of(std::begin(PN_TOOLBOX_NO_RESULT), std::end(PN_TOOLBOX_NO_RESULT),
                       [&](const char* k) { return qstrcmp(k, key) == 0; });
}

}  // namespace

// The span points at a constexpr array with static storage, so callers may keep it for as long as
// the program runs.
std::span<const ToolGroup> PN_TOOLBOX() { return GROUPS; }

// A label's "&" is shown, not taken as a mnemonic.
QString SidePanel::_pn_link_text(const QString& label) {
    // QString::replace changes the string in place, so it works on a copy; "A & B" becomes "A &&
    // B", which a button draws as a single "&".
    QString text = label;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// ---- Building ----------------------------------------------------------------------------

void SidePanel::_fill_toolbox_pane(QVBoxLayout* lay) {
    for (const ToolGroup& group : PN_TOOLBOX()) {
        _pn_section(lay, plx_i18n::tr(group.head_key));
        // Starts again at true for each group, so that _pn_row is told which row comes directly
        // under a section heading.
        bool first = true;
        for (const ToolRow& row : group.rows) {
            const QString key = QString::fromLatin1(row.key);
            if (row.commands.size() == 1) {
                // The action is copied into the click handler by value, as the loop's references
                // are gone by the time the user clicks.
                const ToolAction action = row.commands.front().action;
                _pn_row(lay, key, plx_i18n::tr(row.label_key), PanelRow::Kind::action, false, false, first, [this, action] {
                    // The host is looked up at click time, not when the pane is built; a click
                    // with no host does nothing.
                    if (toolbox) action(*toolbox);
                });
            } else {
                PanelRow* made = _pn_row(lay, key, plx_i18n::tr(row.label_key), PanelRow::Kind::opens, false, false, first);
                for (const ToolCommand& command : row.commands) {
                    auto* button = new QPushButton(_pn_link_text(plx_i18n::tr(command.label_key)));
                    button->setObjectName(QStringLiteral("PanelLink"));
                    button->setCursor(Qt::PointingHandCursor);
                    const ToolAction action = command.action;
                    connect(button, &QPushButton::clicked, this, [this, action] {
                        if (toolbox) action(*toolbox);
                    });
                    made->content_layout()->addWidget(button, 0, Qt::AlignLeft);
                    // Only rows with several commands have entries here; a row with one command is
                    // clicked itself and has no link to enable or disable.
                    pn_tool_links.insert(link_key(row.key, command.key), button);
                }
            }
            first = false;
        }
    }
    // The stretch takes up spare height, keeping the rows together at the top.
    lay->addStretch(1);
}

// ---- Values and restating ----------------------------------------------------------------

std::pair<std::int64_t, std::int64_t> SidePanel::_quarantine_summary(const QString& dir) {
    const QFileInfo where(dir);
    // An empty path has to stop here, since QDir would take it as the current directory. A missing
    // or unreadable folder likewise counts as no files and no bytes.
    if (dir.isEmpty() || !where.isDir()) return {0, 0};
    const QDir folder(dir);
    if (!folder.isReadable()) return {0, 0};
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    // Lists one level only, without going into subfolders. Hidden and system entries are asked for
    // so that quarantined files with those attributes are counted; the loop then drops links and
    // anything that is not a regular file.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Names that is_quarantine_own_name recognises are left out of both totals. With two other
        // files of 100 and 200 bytes beside one such name, the result is {2, 300}.
        if (is_quarantine_own_name(entry.fileName()) || entry.isSymLink() || !entry.isFile()) continue;
        ++files;
        bytes += entry.size();
    }
    return {files, bytes};
}

std::pair<std::int64_t, std::int64_t> SidePanel::_quarantine_summary() const {
    return _quarantine_summary(plx_const::QUARANTINE_DIR());
}

QString SidePanel::_pn_toolbox_value(const QString& key,
                                     std::optional<std::pair<std::int64_t, std::int64_t>> quarantine) {
    if (key == u"tb_quarantine") {
        // A caller that already has the totals passes them in, which saves listing the folder a
        // second time.
        const auto [files, bytes] = quarantine ? *quarantine : _quarantine_summary();
        if (files > 0)
            return plx_i18n::tr_n("pn_quarantine", files,
                                  {{"n", plx_i18n::group_num(files)}, {"size", plx_const::human_size(bytes)}});
    } else if (key == u"tb_saved") {
        const qsizetype n = w_.lists.saved_scans.size();
        if (n > 0) return plx_i18n::tr_n("pn_n_saved", n, {{"n", plx_i18n::group_num(n)}});
    } else if (key == u"tb_cleanup") {
        const std::int64_t n = results ? results->_cleanup_found_total() : 0;
        if (n > 0) return plx_i18n::group_num(n);
    }
    // Reached also when a count above was zero. With no saved scans, tb_saved falls back to its
    // option count of 2, while an empty tb_quarantine has one command and so returns an empty
    // string.
    for (const ToolGroup& group : PN_TOOLBOX())
        for (const ToolRow& row : group.rows)
            if (key == QLatin1String(row.key) && row.commands.size() > 1)
                return plx_i18n::tr_n("pn_n_options", row.commands.size(),
                                      {{"n", plx_i18n::group_num(row.commands.size())}});
    return {};
}

void SidePanel::_refresh_toolbox_pane() {
    // Neither links nor the quarantine row exist until the pane is filled, so an earlier call
    // returns before reading the disk.
    if (pn_tool_links.size() == 0 && !pn_rows.contains(QStringLiteral("tb_quarantine"))) return;
    const bool has = _panel_has_result();
    const bool busy = w_.scan._scanning || _scan_locked;
    // Read once per refresh, so the row's value and its empty-quarantine reason below rest on the
    // same count.
    const std::pair<std::int64_t, std::int64_t> quarantine = _quarantine_summary();
    for (const ToolGroup& group : PN_TOOLBOX()) {
        for (const ToolRow& row : group.rows) {
            auto* made = dynamic_cast<PanelRow*>(pn_rows.peek(QString::fromLatin1(row.key)));
            if (!made) continue;
            made->set_value(_pn_toolbox_value(QString::fromLatin1(row.key), quarantine));
            // A row counts as waiting only if all its commands do. For tb_cache the flags are
            // false and true, so the row gets no scanning reason and only its rescan link is
            // disabled.
            const bool all_wait = std::all_of(row.commands.begin(), row.commands.end(),
                                              [](const ToolCommand& c) { return c.waits; });
            QString reason;
            if (busy && all_wait)
                reason = plx_i18n::tr("pn_why_scanning");
            else if (!has && !usable_without_result(row.key))
                reason = plx_i18n::tr("pn_why_no_scan");
            // Comes last so that it replaces either reason above: an empty quarantine is what the
            // row reports even during a scan or before one.
            if (qstrcmp(row.key, "tb_quarantine") == 0 && quarantine.first == 0)
                reason = plx_i18n::tr("pn_quar_empty");
            // Set on each refresh, even when empty, so that a reason from an earlier state is
            // replaced.
            made->set_reason(reason);
            if (row.commands.size() > 1)
                for (const ToolCommand& command : row.commands)
                    if (QWidget* button = pn_tool_links.peek(link_key(row.key, command.key)))
                        button->setEnabled(!(busy && command.waits));
        }
    }
}

}  // namespace plx_ui

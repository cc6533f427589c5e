// The setup dialog's saved setups (the block in the folders pane) and the
// saved scan default with its header notice, Make default, Use my default,
// Forget it and Reset.

#include "ui/scan/setup_dialog.h"

#include "core/log.h"
#include "i18n/i18n.h"
#include "ui/kit/host/asker.h"
#include "ui/kit/kit_rows.h"
#include "ui/results/file_facts.h"
#include "ui/services/setting_reads.h"
#include "ui/services/settings_repair.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

namespace plx_ui {

using plx_json::Object;
using plx_json::Value;

namespace {

QString fill(QString text, QStringView field, const QString& value) {
    return text.replace(QStringLiteral("{%1}").arg(field), value);
}

// The saved entries as stored: text names (every key is one) with map values.
Object stored_entries(const Object* setups) {
    Object copy;
    if (!setups) return copy;
    for (const Object::Member& m : *setups)
        if (m.value.is_object()) copy.insert(m.key(), m.value);
    return copy;
}

// The folder texts of an entry; empty and non-text items dropped.
QStringList entry_folders(const Object& entry) {
    QStringList out;
    const Value* folders = entry.find(u"folders");
    if (!folders || !folders->is_array()) return out;
    for (const Value& v : folders->as_array())
        if (v.is_string() && !v.as_string().isEmpty()) out << v.as_string();
    return out;
}

// Return in the name field saves the setup and goes no further: the
// dialog's default button would otherwise start a scan.
class ReturnSaves final : public QObject {
public:
    ReturnSaves(QObject* parent, std::function<void()> save) : QObject(parent), save_(std::move(save)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                save_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> save_;
};

class Rebuilding {
public:
    explicit Rebuilding(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Rebuilding() { flag_ = was_; }

private:
    bool& flag_;
    bool was_;
};

}  // namespace

const std::array<QStringView, 27> ScanSetupDialog::_DEFAULTABLE = {
    u"default_similarity", u"photos",           u"videos",          u"audio",          u"documents",
    u"scan_all_types",     u"scan_archives",    u"scan_recursive",  u"scan_follow_links", u"minsize_bytes",
    u"maxsize_bytes",      u"min_pixels",       u"changed_days",    u"skip_cloud",     u"skip_globs",
    u"folder_skips",       u"deep_refine",      u"raw_jpeg",        u"fname_similar",  u"confirm_over",
    u"move_dest",          u"find_empty_dirs",  u"find_zero_byte",  u"find_system_junk", u"find_partial",
    u"auto_save_scan",     u"auto_consolidate"};

Object ScanSetupDialog::_defaultable_of(const Object& cfg) {
    Object out;
    for (QStringView key : _DEFAULTABLE)
        if (const Value* v = cfg.find(key)) out.insert(key.toString(), *v);
    return out;
}

void ScanSetupDialog::override_strength(const Object& cfg) {
    const std::optional<long long> n = _int_of(cfg.find(u"default_similarity"));
    if (!n) return;
    // Held to the slider's range, so the reopened dialog shows what runs.
    const long long lo = sim_slider ? sim_slider->minimum() : *n, hi = sim_slider ? sim_slider->maximum() : *n;
    win._set_scan_sim_override(int(std::clamp(*n, lo, hi)));
}

int ScanSetupDialog::current_section() const { return panes ? panes->currentIndex() : 0; }

Object ScanSetupDialog::collect_with_strength() {
    Object cfg = win._collect_settings();
    cfg.insert(QStringLiteral("default_similarity"), _setup_strength());
    return cfg;
}

bool ScanSetupDialog::save_or_say(const char* what, const char* failed_key) {
    bool saved = false;
    try {
        saved = win._save_settings();
        if (!saved) PLX_WARNING("%1", QString::fromLatin1(what));
    } catch (const std::exception& e) {
        PLX_WARNING("%1: %2", QString::fromLatin1(what), QString::fromUtf8(e.what()));
    } catch (...) {
        PLX_WARNING("%1", QString::fromLatin1(what));
    }
    if (!saved) win.toast(plx_i18n::tr(failed_key), QStringLiteral("warning"));
    return saved;
}

// ---- Saved setups ----------------------------------------------------------------------------

QWidget* ScanSetupDialog::_build_setups() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(plx_i18n::tr("ss_setups_h"));
    caption->setObjectName(QStringLiteral("KitFieldCap"));
    column->addWidget(caption);

    auto* pick = new QHBoxLayout;
    pick->setSpacing(6);
    setup_combo = new QComboBox;
    setup_combo->setObjectName(QStringLiteral("SetupPick"));
    setup_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setup_combo->setMinimumContentsLength(10);
    setup_load_btn = new QPushButton(plx_i18n::tr("ss_setup_load"));
    setup_load_btn->setObjectName(QStringLiteral("Ghost"));
    connect(setup_load_btn, &QPushButton::clicked, this, [this] { _load_setup(); });
    setup_del_btn = new QPushButton(plx_i18n::tr("ss_setup_del"));
    setup_del_btn->setObjectName(QStringLiteral("Ghost"));
    connect(setup_del_btn, &QPushButton::clicked, this, [this] { _delete_setup(); });
    pick->addWidget(setup_combo, 1);
    pick->addWidget(setup_load_btn);
    pick->addWidget(setup_del_btn);
    column->addLayout(pick);

    auto* make = new QHBoxLayout;
    make->setSpacing(6);
    setup_name = new QLineEdit;
    setup_name->setObjectName(QStringLiteral("SetupName"));
    setup_name->setPlaceholderText(plx_i18n::tr("ss_setup_name_ph"));
    setup_name->setMaxLength(_SETUP_NAME_MAX);
    connect(setup_name, &QLineEdit::textChanged, this, [this](const QString& t) { _say_setup_name_cap(t); });
    setup_name->installEventFilter(new ReturnSaves(setup_name, [this] { _save_setup(); }));
    setup_save_btn = new QPushButton(plx_i18n::tr("ss_setup_save"));
    setup_save_btn->setObjectName(QStringLiteral("Ghost"));
    setup_save_btn->setAutoDefault(false);
    connect(setup_save_btn, &QPushButton::clicked, this, [this] { _save_setup(); });
    for (QPushButton* b : {setup_load_btn, setup_del_btn}) b->setAutoDefault(false);
    make->addWidget(setup_name, 1);
    make->addWidget(setup_save_btn);
    column->addLayout(make);

    _refresh_setups();
    return block;
}

std::vector<std::pair<QString, Object>> ScanSetupDialog::_setups() const {
    std::vector<std::pair<QString, Object>> out;
    const Object* stored = win.fields().scan_setups;
    if (!stored) return out;
    for (const Object::Member& m : *stored)
        if (m.value.is_object()) out.emplace_back(m.key(), m.value.as_object());
    const auto at = [](const Object& entry) {
        const Value* v = entry.find(u"at");
        const std::optional<double> d = v ? v->to_double() : std::nullopt;
        return d && std::isfinite(*d) ? *d : 0.0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return at(a.second) > at(b.second); });
    return out;
}

void ScanSetupDialog::_refresh_setups() {
    if (!setup_combo) return;
    Rebuilding rebuilding(_building);
    const QVariant chosen = setup_combo->currentData();
    setup_combo->clear();
    const auto entries = _setups();
    if (entries.empty()) {
        setup_combo->addItem(plx_i18n::tr("ss_setup_none"));
    } else {
        for (const auto& [name, entry] : entries) {
            const qsizetype n = entry_folders(entry).size();
            setup_combo->addItem(plx_i18n::tr_n("ss_setup_item", n, {{"name", name}, {"n", plx_i18n::group_num(n)}}),
                                 name);
        }
    }
    const int again = chosen.isValid() ? setup_combo->findData(chosen) : -1;
    setup_combo->setCurrentIndex(std::max(0, again));
    setup_load_btn->setEnabled(!entries.empty());
    setup_del_btn->setEnabled(!entries.empty());
}

void ScanSetupDialog::_say_setup_name_cap(const QString& text) {
    const bool at_cap = text.size() >= _SETUP_NAME_MAX;
    const QString says = plx_i18n::tr_n("ss_setup_name_cap", _SETUP_NAME_MAX, {{"n", QString::number(_SETUP_NAME_MAX)}});
    setup_name->setToolTip(at_cap ? says : QString());
    if (at_cap && !_setup_name_at_cap) {
        try {
            win.toast(says, QStringLiteral("info"));
        } catch (...) {
        }
    }
    _setup_name_at_cap = at_cap;
}

void ScanSetupDialog::_save_setup() {
    const QString name = setup_name->text().trimmed();
    if (name.isEmpty()) {
        win.toast(plx_i18n::tr("ss_setup_needs_name"), QStringLiteral("warning"));
        return;
    }
    const SetupFields f = win.fields();
    if (!f.scan_setups) return;
    Object copy = stored_entries(f.scan_setups);
    const bool replacing = copy.contains(name);
    if (!replacing && copy.size() >= _MAX_SETUPS) {
        win.toast(plx_i18n::tr_n("ss_setup_full", _MAX_SETUPS, {{"n", QString::number(_MAX_SETUPS)}}),
                  QStringLiteral("warning"));
        return;
    }
    const char* failed = "could not save the named setup";
    try {
        Object entry;
        entry.insert(QStringLiteral("settings"), _defaultable_of(collect_with_strength()));
        plx_json::Array folders;
        for (const QString& folder : win.folders()) folders.push_back(folder);
        entry.insert(QStringLiteral("folders"), std::move(folders));
        entry.insert(QStringLiteral("at"), (long long)std::floor(now()));
        copy.insert(name, std::move(entry));
    } catch (const std::exception& e) {
        PLX_WARNING("%1: %2", QString::fromLatin1(failed), QString::fromUtf8(e.what()));
        win.toast(plx_i18n::tr("ss_setup_failed"), QStringLiteral("warning"));
        return;
    }
    *f.scan_setups = std::move(copy);
    // A failed save names the setup, not the default.
    if (!save_or_say(failed, "ss_setup_failed")) return;
    setup_name->clear();
    win.toast(fill(plx_i18n::tr(replacing ? "ss_setup_replaced" : "ss_setup_saved"), u"name", name),
              QStringLiteral("success"));
    _refresh();
}

void ScanSetupDialog::_load_setup() {
    const QString name = setup_combo->currentData().toString();
    const SetupFields f = win.fields();
    const Value* stored = f.scan_setups && !name.isEmpty() ? f.scan_setups->find(name) : nullptr;
    if (!stored || !stored->is_object()) return;
    const Object& entry = stored->as_object();
    const Value* settings = entry.find(u"settings");
    const Object saved = settings && settings->is_object() ? _defaultable_of(settings->as_object()) : Object();

    win.set_folders(entry_folders(entry));
    try {
        Object cfg = win._collect_settings();
        for (const Object::Member& m : saved) cfg.insert(m.key(), m.value);
        cfg = _sanitize_cfg(Value(std::move(cfg)));
        if (saved.contains(u"default_similarity")) override_strength(cfg);
        win._restore_settings(cfg);
        win._refresh_folders_list();
    } catch (const std::exception& e) {
        PLX_WARNING("could not apply the loaded setup: %1", QString::fromUtf8(e.what()));
    }
    try {
        if (!win._save_settings()) PLX_WARNING("could not persist the loaded setup");
    } catch (...) {
        PLX_WARNING("could not persist the loaded setup");
    }
    win.toast(fill(plx_i18n::tr("ss_setup_loaded"), u"name", name), QStringLiteral("success"));
    win._set_setup_reopen(current_section());
    accept();
}

void ScanSetupDialog::_delete_setup() {
    const QString name = setup_combo->currentData().toString();
    const SetupFields f = win.fields();
    if (!f.scan_setups || name.isEmpty() || !f.scan_setups->contains(name)) return;
    Object copy = *f.scan_setups;
    copy.remove(name);
    *f.scan_setups = std::move(copy);
    if (!save_or_say("could not delete the named setup", "ss_setup_failed")) return;
    win.toast(fill(plx_i18n::tr("ss_setup_deleted"), u"name", name), QStringLiteral("success"));
    _refresh();
}

// ---- Saved scan default --------------------------------------------------------------------------

Object ScanSetupDialog::_saved_default() const {
    const Object* saved = win.fields().scan_defaults;
    return saved ? _defaultable_of(*saved) : Object();
}

int ScanSetupDialog::_setup_strength() const { return sim_slider ? sim_slider->value() : win._scan_strength(); }

QStringList ScanSetupDialog::_differs_from_default() {
    const Object saved = _saved_default();
    if (saved.empty()) return {};
    Object now_cfg;
    try {
        now_cfg = collect_with_strength();
    } catch (const std::exception& e) {
        PLX_WARNING("could not compare with the scan default: %1", QString::fromUtf8(e.what()));
        return {};
    }
    QStringList drifted;
    for (const Object::Member& m : saved)
        if (const Value* v = now_cfg.find(m.key()); v && !(*v == m.value)) drifted << m.key();
    drifted.sort();
    return drifted;
}

void ScanSetupDialog::_refresh_default_note() {
    if (!head_note) return;
    const Object saved = _saved_default();
    const QStringList drifted = _differs_from_default();
    const bool has_default = !saved.empty();
    default_restore_btn->setVisible(!drifted.isEmpty());
    default_forget_btn->setVisible(has_default);
    head_note->set_actions_visible(has_default);

    const double* at = win.fields().scan_defaults_at;
    QString when = at && *at > 0 ? _age_phrase(*at, now()) : QString();
    if (when.isEmpty()) when = plx_i18n::tr("ss_default_when_unknown");
    const qsizetype kept = saved.size();
    if (!drifted.isEmpty()) {
        const qsizetype n = drifted.size();
        head_note->set_tone(QStringLiteral("warn"));
        head_note->set_text(plx_i18n::tr_n("ss_default_drifted", n, {{"n", plx_i18n::group_num(n)}}));
    } else if (has_default) {
        head_note->set_tone(QStringLiteral("info"));
        head_note->set_text(
            plx_i18n::tr_n("ss_default_in_use", kept, {{"n", plx_i18n::group_num(kept)}, {"when", when.toHtmlEscaped()}}));
    } else {
        head_note->set_tone(QStringLiteral("info"));
        head_note->set_text(_last_scan_line());
    }
    head_note->setToolTip(has_default ? plx_i18n::tr_n("ss_default_saved_at", kept,
                                                       {{"n", plx_i18n::group_num(kept)}, {"when", when}})
                                      : QString());
}

void ScanSetupDialog::_make_default() {
    const SetupFields f = win.fields();
    if (!f.scan_defaults) return;
    try {
        *f.scan_defaults = _defaultable_of(collect_with_strength());
    } catch (const std::exception& e) {
        PLX_WARNING("could not save the scan default: %1", QString::fromUtf8(e.what()));
        win.toast(plx_i18n::tr("ss_default_failed"), QStringLiteral("warning"));
        return;
    }
    if (f.scan_defaults_at) *f.scan_defaults_at = std::floor(now());
    if (!save_or_say("could not save the scan default", "ss_default_failed")) return;
    win.toast(plx_i18n::tr("ss_default_saved"), QStringLiteral("success"));
    _refresh();
}

void ScanSetupDialog::_restore_default() {
    const Object saved = _saved_default();
    if (saved.empty()) return;
    try {
        Object cfg = win._collect_settings();
        for (const Object::Member& m : saved) cfg.insert(m.key(), m.value);
        cfg = _sanitize_cfg(Value(std::move(cfg)));
        if (saved.contains(u"default_similarity")) override_strength(cfg);
        win._restore_settings(cfg);
    } catch (const std::exception& e) {
        PLX_WARNING("could not apply the scan default: %1", QString::fromUtf8(e.what()));
    }
    try {
        if (!win._save_settings()) PLX_WARNING("could not persist the restored default");
    } catch (...) {
        PLX_WARNING("could not persist the restored default");
    }
    win.toast(plx_i18n::tr("ss_default_restored"), QStringLiteral("success"));
    win._set_setup_reopen(current_section());
    accept();
}

void ScanSetupDialog::_forget_default() {
    const SetupFields f = win.fields();
    if (!f.scan_defaults || _saved_default().empty()) return;
    *f.scan_defaults = Object();
    if (f.scan_defaults_at) *f.scan_defaults_at = 0;
    if (!save_or_say("could not forget the scan default", "ss_default_failed")) return;
    win.toast(plx_i18n::tr("ss_default_forgotten"), QStringLiteral("success"));
    _refresh();
}

void ScanSetupDialog::_confirm_reset() {
    AskRequest box;
    box.icon = QMessageBox::Question;
    box.title = plx_i18n::tr("reset_title");
    box.text = plx_i18n::tr("ss_reset_body");
    box.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    box.default_button = QMessageBox::Cancel;
    if (asker_of(this).ask(this, box) != QMessageBox::Yes) return;
    _reset_setup();
}

void ScanSetupDialog::_reset_setup() {
    try {
        Object cfg = win._collect_settings();
        for (QStringView key : _DEFAULTABLE) cfg.remove(key);
        // Each removed key takes the value the window gives a missing one.
        win._restore_settings(cfg);
    } catch (const std::exception& e) {
        PLX_WARNING("could not reset the scan setup: %1", QString::fromUtf8(e.what()));
        win.toast(plx_i18n::tr("ss_default_failed"), QStringLiteral("warning"));
        return;
    }
    if (!save_or_say("could not reset the scan setup", "ss_default_failed")) return;
    win.toast(plx_i18n::tr("ss_reset_done"), QStringLiteral("success"));
    {
        Rebuilding rebuilding(_building);
        win._clear_scan_sim_override();
        if (sim_slider) sim_slider->setValue(win._scan_strength());
    }
    _refresh();
}

}  // namespace plx_ui

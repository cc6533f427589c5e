/*
 * Reports a failed open to the user. A path ends in a toast; a web address goes to hand_web_url
 * first and reaches report_failed_launch only when that returns false. The box is shown through
 * info_box(), one shared function object that ScopedInfoBox swaps. Exceptions from the toast or
 * the box are logged and go no further.
 */
#include "ui/kit/open_feedback.h"

#include "core/log.h"
#include "i18n/catalogue.h"
#include "i18n/i18n.h"
#include "ui/kit/host/toast_host.h"
#include "ui/kit/modal.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

namespace plx_ui {

void _notify_missing(QWidget* widget, const QString& path) {
    const bool refused = !path.isEmpty() && QFileInfo::exists(path) && !is_shell_openable(path);
    ToastHost* host = toast_host_of(widget);
    if (!host) return;
    try {
        host->toast(plx_i18n::tr(refused ? "toast_open_refused" : "toast_open_failed"), QStringLiteral("error"));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Debug, "could not show the toast of a failed open");
    }
}

namespace {

void show_info_box(QWidget* parent, const QString& title, const QString& text) {
    // On the heap because _exec_dialog schedules the box for deletion; a local one would be
    // destroyed twice.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    _exec_dialog(box);
}

InfoBox& info_box() {
    static InfoBox box = &show_info_box;
    return box;
}

bool report_failed_launch(const QString& address, QWidget* parent) {
    // The copy comes before the box and outside its try block, so a failing box does not cost the
    // user the address.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(clip_safe(address));
    try {
        const QString text = plx_i18n::tr("open_failed_manually");
        const QString filled = plx_i18n::fill_fields(text, {{"url", address}}, nullptr).value_or(text);
        info_box()(parent, plx_i18n::tr("open_website"), _as_plain(filled));
    } catch (...) {
        PLX_LOG_EXC(plx_log::Level::Warning, "could not report a failed browser launch");
    }
    return false;
}

}  // namespace

bool open_web_url(const QUrl& address, QWidget* parent) {
    if (hand_web_url(address)) return true;
    return report_failed_launch(address.toString(), parent);
}

bool open_web_url(const QString& address, QWidget* parent) {
    // Strict parsing leaves a malformed address invalid instead of repairing it; the report below
    // shows the text as it was given, untrimmed.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (hand_web_url(url)) return true;
    return report_failed_launch(address, parent);
}

// Scopes must end in the reverse order of their start, as each puts back what it found.
ScopedInfoBox::ScopedInfoBox(InfoBox fake) : previous_(std::exchange(info_box(), std::move(fake))) {}
ScopedInfoBox::~ScopedInfoBox() { info_box() = std::move(previous_); }

}  // namespace plx_ui

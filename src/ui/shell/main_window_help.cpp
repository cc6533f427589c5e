// What the More menu and a few panel buttons open: the user guide, the
// keyboard-shortcut box, the about, update and problem-report boxes, and the
// history and insights windows. Nothing here contacts a server: the update
// and problem-report boxes only point to the product's web site.

#include "ui/shell/main_window.h"

#include "core/data_home.h"
#include "core/log.h"
#include "core/version.h"
#include "i18n/i18n.h"
#include "ui/kit/brand_mark.h"
#include "ui/kit/modal.h"
#include "ui/kit/open_feedback.h"
#include "ui/results/result_model.h"
#include "ui/services/desktop_open.h"
#include "ui/services/safe_text.h"
#include "ui/theme/colours.h"
#include "ui/windows/insights.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QUrl>

namespace plx_ui {

namespace {

// Builds each help box on the heap with the window as parent, shows it through run_help_box and
// acts afterwards on the button that was clicked. Texts come from the translations, where fill
// replaces each {name} with its value: with ver given as 2.0, "Version {ver}" becomes "Version
// 2.0". Fill does not escape, so a caller writing rich text must escape the value first, and
// fields are replaced in turn, so a value containing a later field's placeholder is changed as
// well. The insights window instead reads the results through a small adapter.
QString fill(std::string_view key, std::initializer_list<std::pair<QStringView, QString>> fields) {
    QString text = plx_i18n::tr(key);
    for (const auto& [name, value] : fields) text.replace(u'{' + name.toString() + u'}', value);
    return text;
}

// Copies the sets out of their shared pointers. A null list gives an empty result and null entries
// are skipped, so three entries with one null give two sets; positions in the copy may therefore
// differ from those in the source.
ScanResult plain_sets(const SetListPtr& sets) {
    ScanResult out;
    if (!sets) return out;
    out.reserve(sets->size());
    for (const auto& set : *sets)
        if (set) out.push_back(*set);
    return out;
}

// What the insights window reads of the window's results: the sets as they
// are when it opens (it changes nothing and is modal).
class WindowInsights final : public InsightsHost {
public:
    // Both set lists are copied here, once, so a later regrouping or filter change in the model
    // does not reach them. The counts and removable members below are still asked of the model at
    // each call.
    explicit WindowInsights(ResultModel& results)
        : r_(results), dup_(plain_sets(results._dup_groups)), current_(plain_sets(results.current_groups)) {}
    const ScanResult& _insights_dup_groups() const override { return dup_; }
    const ScanResult& _insights_current_groups() const override { return current_; }
    const PhotoList& _insights_scanned() const override { return *r_.scanned_infos; }
    long long _insights_unique_count() override { return r_._unique_count(); }
    long long _insights_false_positive_count() const override {
        return static_cast<long long>(r_._false_positive_infos.size());
    }
    PhotoList _insights_removable_members(const PhotoSet& set) override { return r_._removable_members(set); }

private:
    // A reference, so the model must outlive this object.
    ResultModel& r_;
    ScanResult dup_;
    ScanResult current_;
};

}  // namespace

// Runs a box of this file; the box is deleted later, so its clicked button
// can still be read when this returns.
static int run_help_box(const MainWindowSeams& seams, QMessageBox* box) {
    // A run_box seam shows the box in place of _exec_dialog and supplies the result. The callers
    // in this file ignore that number and, where the choice matters, ask the box for its clicked
    // button.
    if (seams.run_box) {
        const int result = seams.run_box(box);
        // deleteLater waits for the event loop, whereas a plain delete would leave the caller
        // reading a destroyed box.
        box->deleteLater();
        return result;
    }
    return _exec_dialog(box);
}

// Ends in one of three ways: no guide found, so the box names the missing file; guide opened, so
// no box appears; opening failed, so the box gives the path to open by hand.
void MainWindow::_open_help() {
    const QStringList folders = seams_.program_folders ? seams_.program_folders() : program_data_folders();
    const std::optional<QString> guide = help_guide_path_in(folders, look._language);
    auto* box = new QMessageBox(QMessageBox::Information, plx_i18n::tr("help_guide"), QString(), QMessageBox::Ok, this);
    if (!guide) {
        // QMessageBox guesses by default whether its text is markup, so the filled text goes
        // through _as_plain first.
        box->setText(_as_plain(fill("help_missing", {{u"name", QStringLiteral("help/en/index.html")}})));
    } else if (desktop_opener().open_url(QUrl::fromLocalFile(*guide))) {
        // The box was never shown and run_help_box will not see it, so it is deleted here
        // directly.
        delete box;
        return;
    } else {
        box->setText(_as_plain(fill("help_open_manually", {{u"path", QDir::toNativeSeparators(*guide)}})));
    }
    run_help_box(seams_, box);
}

// With an available_area seam set, the real screen is never asked: an empty answer or a width of 0
// leaves the limit unset. Otherwise the limit is the screen's available width, which leaves out
// taskbars and docks.
int MainWindow::_shortcut_table_width(const ShortcutColumns& cols) const {
    std::optional<int> available;
    if (seams_.available_area) {
        if (const std::optional<QSize> area = seams_.available_area(); area && area->width() > 0)
            available = area->width();
    } else if (const QScreen* s = screen()) {
        available = s->availableGeometry().width();
    }
    return shortcut_table_width(cols, font(), available);
}

void MainWindow::_show_shortcuts() {
    // The same columns feed the table's HTML and the spacer's width, so the two agree.
    const ShortcutColumns cols = shortcut_columns();
    const QString title = plx_i18n::tr("shortcuts");
    auto* box = new QMessageBox(QMessageBox::NoIcon, title, QString(), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ShortcutBox"));
    box->setTextFormat(Qt::RichText);
    // Both values go into one arg call, which fills %1 and %2 in a single pass; with chained
    // calls, a "%2" inside the title would be taken for the table's place.
    box->setText(QStringLiteral("<b style=\"font-size:14px\">%1</b>"
                                "<table cellspacing=\"0\" style=\"margin-top:8px; font-size:12px\">%2</table>")
                     .arg(title.toHtmlEscaped(),
                          shortcut_table_html(cols, _pal(plx_theme::Token::accent), _pal(plx_theme::Token::text))));
    // The box sizes itself to the label's wrapped text: a spacer as wide as
    // the table keeps every line whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(_shortcut_table_width(cols), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    run_help_box(seams_, box);
}

void MainWindow::_show_about() {
    auto* box = new QMessageBox(QMessageBox::NoIcon, plx_i18n::tr("st_about"), QString(), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setTextFormat(Qt::RichText);
    // The mark is only decoration: if drawing it throws, the box still opens without it.
    try {
        box->setIconPixmap(quobrix_mark_pixmap(48));
    } catch (const std::exception& e) {
        PLX_DEBUG("the about box has no mark: %1", QString::fromUtf8(e.what()));
    }
    box->setText(QStringLiteral("<div style=\"font-size:12px\">%1</div>")
                     .arg(fill("about_body", {{u"ver", QString::fromLatin1(plx_const::APP_VERSION).toHtmlEscaped()}})));
    run_help_box(seams_, box);
}

// Closing the box by any way other than the website button does nothing further.
void MainWindow::_check_for_updates() {
    auto* box = new QMessageBox(QMessageBox::Information, plx_i18n::tr("check_updates"), QString(),
                                QMessageBox::NoButton, this);
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>Quobrix %1</b>").arg(QString::fromLatin1(plx_const::APP_VERSION).toHtmlEscaped()));
    box->setInformativeText(plx_i18n::tr("updates_offline_body"));
    // The button is a child of the box and dies with it, so it is held in a QPointer that then
    // reads null.
    QPointer<QPushButton> open = box->addButton(plx_i18n::tr("open_website"), QMessageBox::AcceptRole);
    box->addButton(plx_i18n::tr("close"), QMessageBox::RejectRole);
    // Running the box spins an event loop in which it could be destroyed, for instance along with
    // its parent window; the guard shows whether it may still be read.
    QPointer<QMessageBox> guard(box);
    run_help_box(seams_, box);
    if (guard && open && guard->clickedButton() == open.data()) open_web_url(product_website(), this);
}

void MainWindow::_report_problem() {
    auto* box = new QMessageBox(QMessageBox::Information, plx_i18n::tr("report_problem"), plx_i18n::tr("report_head"),
                                QMessageBox::NoButton, this);
    // Only the file names are listed, one per line: a log at "data/logs/a.log" appears as "a.log".
    // The button below leads to the folder.
    box->setInformativeText(_as_plain(plx_i18n::tr("report_offline_body") + QStringLiteral("\n\n") +
                                      QFileInfo(plx_const::APP_LOG_PATH()).fileName() + QLatin1Char('\n') +
                                      QFileInfo(plx_const::DEBUG_LOG_PATH()).fileName()));
    QPointer<QPushButton> logs = box->addButton(plx_i18n::tr("open_log_folder"), QMessageBox::AcceptRole);
    QPointer<QPushButton> site = box->addButton(plx_i18n::tr("open_website"), QMessageBox::ActionRole);
    box->addButton(plx_i18n::tr("close"), QMessageBox::RejectRole);
    QPointer<QMessageBox> guard(box);
    run_help_box(seams_, box);
    if (!guard) return;
    QAbstractButton* clicked = guard->clickedButton();
    // Null when the box ended without a button being clicked, as a run_box seam may do. Past this
    // check clicked is not null, so it cannot match a button pointer that has become null.
    if (!clicked) return;
    if (clicked == logs.data()) {
        // The desktop opener shows the log's folder; no command line is
        // ever built from the path.
        if (!open_location(plx_const::APP_LOG_PATH()))
            toast(plx_i18n::tr("toast_open_failed"), QStringLiteral("warning"));
    } else if (clicked == site.data()) {
        open_web_url(product_website(), this);
    }
}

void MainWindow::_open_review_insights() {
    // The adapter lives on the stack and is gone when this method returns, so the insights window
    // must not use it after open_review_insights comes back.
    WindowInsights host(results);
    open_review_insights(this, host);
}

}  // namespace plx_ui

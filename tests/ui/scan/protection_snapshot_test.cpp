// The protected-folders dialog with rows and the protected-photos dialog
// empty, as a user sees them, at 1600 × 1000 in the dark and light themes.
// With PLX_SNAPSHOT_DIR set the screens are written there as
// protected-folders-<theme>.png and protected-photos-<theme>.png.

#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/kit/host/toast_host.h"
#include "ui/scan/protection.h"
#include "ui/scan/scan_model.h"
#include "ui/support/recording_hosts.h"
#include "ui/support/snapshot.h"

#include <QDialog>
#include <QFrame>
#include <QListWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using plx_test::Theme;

namespace {

class NoToasts final : public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString&, const QString&, const QString&, const std::function<void()>&) override {}
};

// Opens one dialog of the controller and renders it laid into a page of the
// main window's ground, centred at its own size.
QImage render_dialog(const QString& name, Theme theme, const QStringList& dirs, const QStringList& files,
                     bool photos) {
    QStringList d = dirs, f = files;
    std::optional<QSet<QString>> keys;
    plx_ui::ScanModelWidgets widgets;
    NoToasts toasts;
    plx_test::RecordingSettingsHost settings;
    plx_test::RecordingResultsHost results;
    plx_test::RecordingPicker picker;
    QFrame page;
    page.setObjectName(QStringLiteral("CentralRoot"));
    auto* column = new QVBoxLayout(&page);
    QImage shot;
    plx_ui::ProtectionSeams seams;
    seams.run_dialog = [&](QDialog* dialog) {
        const QSize size = dialog->size();
        dialog->setParent(&page);
        dialog->setWindowFlags(Qt::Widget);
        dialog->setFixedSize(size);
        column->addWidget(dialog, 0, Qt::AlignCenter);
        shot = plx_test::render_screen(page, name, theme, plx_test::SNAPSHOT_SIZE, [dialog] {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("ProtectedList"));
            if (list->count() > 1) list->item(1)->setSelected(true);
        });
        return int(QDialog::Rejected);
    };
    plx_ui::ProtectionController ctl({d, f, keys}, widgets, toasts, settings, results, picker, &page, std::move(seams));
    if (photos) ctl.manage_protected_files();
    else ctl.manage_protected();
    return shot;
}

}  // namespace

TEST(ProtectionSnapshot, BothDialogsInBothThemes) {
    plx_i18n::set_language("en");
    const QStringList dirs = {QStringLiteral("/home/ana/Pictures/Family"), QStringLiteral("/home/ana/Pictures/Weddings/2019 — Lisbon & Porto"),
                              QStringLiteral("/mnt/archive")};
    for (const Theme theme : {Theme::dark, Theme::light}) {
        plx_test::use_theme(theme);
        plx_test::WarningCatcher warnings;
        const QImage folders = render_dialog(QStringLiteral("protected-folders"), theme, dirs, {}, false);
        const QImage photos = render_dialog(QStringLiteral("protected-photos"), theme, {}, {}, true);
        EXPECT_FALSE(folders.isNull());
        EXPECT_FALSE(photos.isNull());
        EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join(u'\n').toStdString();
    }
    plx_test::drop_theme();
}

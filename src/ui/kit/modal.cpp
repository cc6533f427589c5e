#include "ui/kit/modal.h"

#include <QApplication>
#include <QDialog>

namespace plx_ui {

int _exec_dialog(QDialog* dialog) {
    struct DeleteLater {
        QDialog* dialog;
        ~DeleteLater() {
            try {
                if (dialog) dialog->deleteLater();
            } catch (...) {
                // Nothing to do: the dialog then lives on with its parent.
            }
        }
    } scheduled{dialog};
    return dialog ? dialog->exec() : QDialog::Rejected;
}

bool a_window_is_being_decided_in() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QApplication::activeModalWidget()) return true;
    return native_picker_up();
}

}  // namespace plx_ui

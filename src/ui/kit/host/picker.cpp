/*
 * Runs Qt's static file dialogs inside _native_pick and hands their answer back unchanged, and
 * finds which picker a widget should use.
 */
#include "ui/kit/host/picker.h"

#include "ui/kit/host/host_lookup.h"
#include "ui/kit/modal.h"

#include <QFileDialog>

namespace plx_ui {

QString NativePicker::pick_folder(QWidget* parent, const QString& caption, const QString& start) {
    // The lambda borrows the arguments by reference, so it must have run by the time this call
    // returns.
    return _native_pick([&] { return QFileDialog::getExistingDirectory(parent, caption, start); });
}

QString NativePicker::pick_open_file(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filter) {
    return _native_pick([&] { return QFileDialog::getOpenFileName(parent, caption, start, filter); });
}

QStringList NativePicker::pick_open_files(QWidget* parent, const QString& caption, const QString& start,
                                          const QString& filter) {
    return _native_pick([&] { return QFileDialog::getOpenFileNames(parent, caption, start, filter); });
}

QString NativePicker::pick_save_file(QWidget* parent, const QString& caption, const QString& start,
                                     const QString& filter) {
    return _native_pick([&] { return QFileDialog::getSaveFileName(parent, caption, start, filter); });
}

Picker& picker_of(QWidget* widget) {
    // Built on the first call and kept until the process exits, so the reference stays valid; a
    // window's own picker lives only as long as that window.
    static NativePicker fallback;
    // A null widget has no ancestors to walk, so it gets the fallback.
    if (Picker* host = host_of<Picker>(widget)) return *host;
    return fallback;
}

}  // namespace plx_ui

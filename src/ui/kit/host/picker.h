#pragma once
// Native file and folder pickers as a host: feature code asks the window,
// which opens the system's picker through _native_pick (so the program knows
// a window is being decided in); tests give a recording picker with scripted
// answers instead. Every answer is an absolute path, or empty when the user
// cancelled.

#include <QString>
#include <QStringList>

class QWidget;

namespace plx_ui {

class Picker {
public:
    virtual ~Picker() = default;
    virtual QString pick_folder(QWidget* parent, const QString& caption, const QString& start) = 0;
    virtual QString pick_open_file(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) = 0;
    virtual QStringList pick_open_files(QWidget* parent, const QString& caption, const QString& start,
                                        const QString& filter) = 0;
    virtual QString pick_save_file(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter) = 0;
};

// The system's pickers (QFileDialog's static functions) through _native_pick.
class NativePicker final : public Picker {
public:
    QString pick_folder(QWidget* parent, const QString& caption, const QString& start) override;
    QString pick_open_file(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) override;
    QStringList pick_open_files(QWidget* parent, const QString& caption, const QString& start,
                                const QString& filter) override;
    QString pick_save_file(QWidget* parent, const QString& caption, const QString& start,
                           const QString& filter) override;
};

// The first of `widget` and its ancestors that is a Picker, else a
// NativePicker shared by the process.
Picker& picker_of(QWidget* widget);

}  // namespace plx_ui

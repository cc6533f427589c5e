#pragma once
// A window that shows toasts by recording them ("kind: text"), or fails to
// when told, for the kit's tests of code that reports through a ToastHost.

#include "ui/kit/host/toast_host.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace plx_test {

class RecordingHost final : public QWidget, public plx_ui::ToastHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        if (fails) throw std::runtime_error("the toast broke");
        shown << kind + ": " + text;
    }
    QStringList shown;
    bool fails = false;
};

}  // namespace plx_test

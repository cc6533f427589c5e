#pragma once
// Finding the window that serves a host interface: the first of a widget and
// its ancestors that implements it. Feature code reaches the window only this
// way (or through a host handed to it), never through the window's class.

#include <QWidget>

namespace plx_ui {

template <class Host>
Host* host_of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* host = dynamic_cast<Host*>(w)) return host;
    return nullptr;
}

}  // namespace plx_ui

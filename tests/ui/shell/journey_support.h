#pragma once
// What the journeys through the real window share: photos on disk, a player
// that acts as the user in each modal window as it opens, the window's
// toasts, and the snapshot of a window that is open over the main window.

#include "i18n/i18n.h"
#include "support/temp_tree.h"
#include "ui/kit/toast.h"
#include "ui/removal/delete_confirm_dialog.h"
#include "ui/support/snapshot.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

namespace plx_test {

// A photo-like PNG of 96 × 72 at `relative` in `tree`, its pattern chosen by `seed`.
inline QString photo(TempTree& tree, const QString& relative, int seed) {
    QImage img(96, 72, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * seed) % 256, (y * 5 + seed * 7) % 256, ((x + y) * seed / 3) % 256));
    const QString path = tree.path(relative);
    QDir().mkpath(QFileInfo(path).path());
    img.save(path);
    return path;
}

// Acts as the user in each modal window as it opens. A handler looks at the
// window on top and answers whether it is done with it, wants to see it again
// (to act later), or leaves it to the next handler. A window that no handler
// takes is noted by its title and closed, so a journey never hangs on a box
// it did not expect. Handlers act through a zero-time timer, never inside the
// poll, so that a window they open in turn is polled as well.
class ModalPlayer {
public:
    enum class Take { NotMine, Again, Done };
    using Handler = std::function<Take(QWidget*)>;

    ModalPlayer() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    void on(Handler handler) { handlers_.push_back(std::move(handler)); }
    // Titles of the windows no handler took.
    QStringList unexpected;

private:
    void poll() {
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible()) return;
        for (const QPointer<QWidget>& done : done_)
            if (done == top) return;
        for (Handler& h : handlers_) {
            const Take take = h(top);
            if (take == Take::Again) return;
            if (take == Take::Done) {
                done_.emplace_back(top);
                return;
            }
        }
        unexpected << top->windowTitle();
        done_.emplace_back(top);
        QPointer<QWidget> w(top);
        QTimer::singleShot(0, [w] {
            if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
            else if (w) w->close();
        });
    }

    QTimer timer_;
    std::vector<Handler> handlers_;
    std::vector<QPointer<QWidget>> done_;
};

// The questions that may follow a removal (gather the kept copies in one
// place, remove the folders it left empty), declined.
inline ModalPlayer::Handler decline_follow_up_questions() {
    return [](QWidget* top) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box) return ModalPlayer::Take::NotMine;
        const QString title = box->windowTitle();
        if (title != plx_i18n::tr("consolidate_title") && title != plx_i18n::tr("remove_empty_title"))
            return ModalPlayer::Take::NotMine;
        QTimer::singleShot(0, box, [box] { box->reject(); });
        return ModalPlayer::Take::Done;
    };
}

// The removal confirmation as it opens: `look` sees it (and may change its
// choices) and answers whether to confirm; the window is then confirmed or
// cancelled on the next turn. Without `look` it is confirmed as it is.
inline ModalPlayer::Handler answer_confirmation(std::function<bool(plx_ui::DeleteConfirmDialog&)> look = {}) {
    return [look = std::move(look)](QWidget* top) {
        auto* d = qobject_cast<plx_ui::DeleteConfirmDialog*>(top);
        if (!d) return ModalPlayer::Take::NotMine;
        const bool confirm = look ? look(*d) : true;
        QTimer::singleShot(0, d, [d, confirm] {
            if (confirm) d->widgets().confirm->click();
            else d->reject();
        });
        return ModalPlayer::Take::Done;
    };
}

// Runs `act` on the next turn of the event loop (a click in a modal window).
inline void soon(QObject* context, std::function<void()> act) { QTimer::singleShot(0, context, std::move(act)); }

// The window's toasts still showing, oldest first.
inline std::vector<plx_ui::Toast*> live_toasts(QWidget& window) {
    std::vector<plx_ui::Toast*> out;
    for (plx_ui::Toast* t : window.findChildren<plx_ui::Toast*>())
        if (!t->_dying()) out.push_back(t);
    return out;
}

// Writes a picture to PLX_SNAPSHOT_DIR as <name>-<theme>.png, when that is
// set; answers it.
inline QImage save_snapshot(const QImage& shot, const QString& name, Theme theme) {
    const QString dir = qEnvironmentVariable("PLX_SNAPSHOT_DIR");
    if (!dir.isEmpty() && !shot.isNull() && QDir().mkpath(dir))
        shot.save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name, theme_name(theme))));
    return shot;
}

// A window as it looks now, saved as above.
inline QImage snapshot_of(QWidget& widget, const QString& name, Theme theme) {
    QCoreApplication::processEvents();
    return save_snapshot(widget.grab().toImage(), name, theme);
}

}  // namespace plx_test

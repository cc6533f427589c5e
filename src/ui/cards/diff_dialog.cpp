// The difference dialog and the upright reading of JPEG and TIFF files.

#include "ui/cards/diff_dialog.h"

#include "core/log.h"
#include "core/path_text.h"
#include "engine/decode/image_open.h"
#include "i18n/i18n.h"
#include "ui/results/pixel_diff.h"
#include "ui/services/extension_lists.h"
#include "ui/services/safe_text.h"
#include "ui/services/thumb_pixmaps.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QFont>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <variant>

namespace plx_ui {

std::function<void(std::function<void()>)> DiffDialog::background = [](std::function<void()> job) {
    QThreadPool::globalInstance()->start(std::move(job));
};

QPixmap _qpixmap_oriented(const QString& path, std::optional<int> max_edge) {
    const QString ext = plx_const::lower_ext(path);
    if (std::find(QT_ORIENTS.begin(), QT_ORIENTS.end(), ext) == QT_ORIENTS.end()) return {};
    try {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // The stored size; the turn comes after decoding and keeps the aspect.
        const QSize stored = reader.size();
        // A canvas over the display budget is left to the program's own
        // decoders, which read it reduced or refuse it: Qt would decode it
        // whole before scaling it down.
        if (stored.isValid() && std::int64_t(stored.width()) * stored.height() > plx_hashing::DISPLAY_MAX_PIXELS)
            return {};
        if (max_edge && *max_edge > 0 && stored.isValid() && std::max(stored.width(), stored.height()) > *max_edge)
            reader.setScaledSize(stored.scaled(*max_edge, *max_edge, Qt::KeepAspectRatio));
        const QImage image = reader.read();
        if (image.isNull()) return {};
        return QPixmap::fromImage(image);
    } catch (...) {
        PLX_DEBUG("could not read %1 upright", path);
    }
    return {};
}

namespace {

// The copy as the difference dialog shows it: upright through Qt's reader,
// else through the program's own decoders; an empty pixmap when neither can.
QPixmap copy_picture(const QString& path) {
    QPixmap pix = _qpixmap_oriented(path, DiffDialog::READ_EDGE);
    if (!pix.isNull()) return pix;
    const QSize draft(DiffDialog::READ_EDGE, DiffDialog::READ_EDGE);
    plx_hashing::PilResult opened = plx_hashing::open_display_image(path, draft);
    auto* image = std::get_if<std::unique_ptr<plx_hashing::PilImage>>(&opened);
    if (!image) return {};
    const std::optional<plx_hashing::ImageError> failed = (*image)->load();
    if (failed) return {};
    pix = pil_to_pixmap((*image)->pixels());
    (*image)->close();
    return pix;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

QLabel* picture_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumSize(DiffDialog::PANEL_W, DiffDialog::PANEL_H);
    return label;
}

QPixmap fitted(const QPixmap& pix) {
    return pix.scaled(DiffDialog::PANEL_W, DiffDialog::PANEL_H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

DiffDialog::DiffDialog(plx_models::PhotoPtr a, plx_models::PhotoPtr b, QWidget* parent)
    : QDialog(parent), a_(std::move(a)), b_(std::move(b)) {
    setObjectName(QStringLiteral("DiffDialog"));
    setWindowTitle(plx_i18n::tr("image_diff"));
    setModal(true);
    setMinimumSize(800, 500);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    pic_a_ = copy_panel(a_, name_a_, row);
    auto* middle = new QVBoxLayout;
    middle->addWidget(heading(plx_i18n::tr("difference"), this));
    diff_ = picture_label(this);
    diff_->setWordWrap(true);
    middle->addWidget(diff_, 1);
    row->addLayout(middle, 1);
    pic_b_ = copy_panel(b_, name_b_, row);
    lay->addLayout(row, 1);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("MiniLabel"));
    status_->setTextFormat(Qt::PlainText);
    status_->setAlignment(Qt::AlignCenter);
    lay->addWidget(status_);
    auto* foot = new QHBoxLayout;
    foot->addStretch(1);
    auto* close = new QPushButton(plx_i18n::tr("close"), this);
    close->setObjectName(QStringLiteral("Ghost"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    foot->addWidget(close);
    lay->addLayout(foot);

    // A child of the dialog: a dialog closed and destroyed first takes its
    // timer along, so the result is never computed for it.
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(COMPUTE_DELAY_MS);
    connect(timer_, &QTimer::timeout, this, &DiffDialog::_compute_diff);
    timer_->start();
}

QLabel* DiffDialog::copy_panel(const plx_models::PhotoPtr& info, QLabel*& name, QBoxLayout* row) {
    auto* column = new QVBoxLayout;
    const QString path = info ? info->path : QString();
    name = heading(plx_const::base_name(path), this);
    column->addWidget(name);
    QLabel* pic = picture_label(this);
    QPixmap pix;
    try {
        if (!path.isEmpty()) pix = copy_picture(path);
    } catch (const std::exception& e) {
        PLX_DEBUG("difference dialog could not load %1: %2", path, QString::fromUtf8(e.what()));
        pix = QPixmap();
    } catch (...) {
        PLX_DEBUG("difference dialog could not load %1", path);
        pix = QPixmap();
    }
    if (pix.isNull())
        pic->setText(plx_i18n::tr("cannot_load"));
    else
        pic->setPixmap(fitted(pix));
    column->addWidget(pic, 1);
    row->addLayout(column, 1);
    return pic;
}

// The difference is worked out on both copies squeezed into one box; it is
// shown in the shape of copy A, so that it lines up with the copies beside it.
QPixmap DiffDialog::shaped_like_a(const QPixmap& difference) const {
    const QPixmap a = pic_a_ ? pic_a_->pixmap() : QPixmap();
    if (a.isNull() || a.width() < 1 || a.height() < 1) return fitted(difference);
    return difference.scaled(a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void DiffDialog::_compute_diff() {
    timer_->stop();
    if (!a_ || !b_) {
        computed_ = true;
        return;
    }
    // Two decodes and the comparison take longer than the window may stand
    // still: they run off the GUI thread, and the outcome comes back to the
    // dialog only while it exists.
    const QString path_a = a_->path;
    const QString path_b = b_->path;
    QPointer<DiffDialog> self(this);
    auto job = [path_a, path_b, self] {
        Outcome out;
        try {
            out.diff = pixel_diff(path_a, path_b);
        } catch (const std::exception& e) {
            out.failed = true;
            out.error = QString::fromUtf8(e.what());
        } catch (...) {
            out.failed = true;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, out = std::move(out)] {
                if (self) self->show_outcome(out);
            },
            Qt::QueuedConnection);
    };
    try {
        background(std::move(job));
    } catch (...) {
        PLX_DEBUG("pixel diff could not start");
        show_outcome({.failed = true});
    }
}

void DiffDialog::show_outcome(const Outcome& out) {
    computed_ = true;
    if (out.failed) {
        PLX_DEBUG("pixel diff failed: %1", out.error);
        diff_->setText(plx_i18n::tr("diff_failed").replace(QStringLiteral("{ex}"), _scrub_paths(out.error)));
        return;
    }
    if (!out.diff) {
        diff_->setText(pixel_diff_arrays && pixel_diff_arrays() ? plx_i18n::tr("cannot_load")
                                                               : pixel_diff_unavailable_text());
        return;
    }
    if (pixel_diff_is_empty(out.diff->mean))
        diff_->setText(plx_i18n::tr("cmp_diff_identical"));
    else
        diff_->setPixmap(shaped_like_a(QPixmap::fromImage(out.diff->picture)));
    status_->setText(pixel_diff_mean_text(out.diff->mean));
}

}  // namespace plx_ui

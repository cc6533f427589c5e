#pragma once
// The cards suite's ground: English texts, a pinned zone, still motion, the
// application sheet of the dark theme, fresh view switches, a fixed hover
// clock, records made in code, a set card stand-in that owns file cards and
// a window that takes toasts, offers keyboard moves and records previews.

#include "core/models.h"
#include "i18n/i18n.h"
#include "support/widget_application.h"
#include "ui/cards/cards_host.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/labels.h"
#include "ui/results/list_facts.h"
#include "ui/kit/host/toast_host.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"
#include "ui/support/host_fakes.h"
#include "ui/support/snapshot.h"
#include "ui/theme/motion.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace plx_test {

// A landscape (sky, sun and hill) tinted by `hue`; `shift` moves the sun,
// so two copies differ in a known place.
inline QImage landscape(QSize size, int hue, int shift = 0) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 80, 160));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 220, 120));
    p.drawEllipse(QPointF(size.width() * 0.72 + shift, size.height() * 0.3), size.height() * 0.1, size.height() * 0.1);
    p.setBrush(QColor::fromHsv((hue + 120) % 360, 140, 90));
    p.drawEllipse(QPointF(size.width() * 0.3, size.height() * 1.2), size.width() * 0.8, size.height() * 0.6);
    return img;
}

inline plx_models::PhotoPtr photo(const QString& path, plx_models::PhotoFields f = {}) {
    f.path = path;
    if (f.size == 0) f.size = 2'400'000;
    if (f.mtime == 0.0) f.mtime = 1'600'000'000.0;   // September 2020
    return plx_models::make_photo(std::move(f));
}

// A window that takes toasts, offers (or not) the keyboard move between set
// cards and the inspector, and records what it was asked.
class FakeCardsWindow final : public QWidget, public plx_ui::ToastHost, public plx_test::UnofferedCardsHost {
public:
    using ToastHost::toast;
    void toast(const QString& text, const QString& kind, const QString&, const std::function<void()>&) override {
        toasts << kind + u':' + text;
    }
    bool _nav_card(int step) override {
        nav_steps.push_back(step);
        return offers_nav;
    }
    plx_ui::FileCardOwner* _nav_focus_card() override { return focus_set; }
    bool open_preview(const QString& path, int level) override {
        previews << QStringLiteral("%1@%2").arg(path).arg(level);
        return true;
    }
    QStringList toasts;
    QStringList previews;
    std::vector<int> nav_steps;
    bool offers_nav = true;
    plx_ui::FileCardOwner* focus_set = nullptr;
};

// A set card stand-in: a row of file cards it owns.
class FakeSet final : public QWidget, public plx_ui::FileCardOwner {
public:
    explicit FakeSet(QWidget* parent = nullptr) : QWidget(parent) { new QHBoxLayout(this); }
    plx_ui::ThumbnailCard* add(plx_models::PhotoPtr info, plx_ui::ThumbnailCard::Callbacks cb = {},
                               plx_ui::ThumbnailCard::Options options = {}) {
        auto* card = new plx_ui::ThumbnailCard(std::move(info), std::move(cb), std::move(options), this);
        layout()->addWidget(card);
        card->set_owner(this);
        cards.push_back(card);
        return card;
    }
    QList<plx_ui::ThumbnailCard*> file_cards() const override {
        QList<plx_ui::ThumbnailCard*> out;
        for (const auto& c : cards)
            if (c) out << c.data();
        return out;
    }
    QWidget* owner_widget() override { return this; }
    std::vector<QPointer<plx_ui::ThumbnailCard>> cards;
};

class CardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        plx_i18n::set_language("en");
        reduce_was_ = plx_ui::REDUCE_MOTION().chosen();
        plx_ui::REDUCE_MOTION().set(true);
        use_theme(Theme::dark);
        state_was_ = plx_ui::ui_state();
        plx_ui::ui_state().cur_facts = plx_ui::_card_facts(1, false);
        plx_ui::set_cur_thumb({182, 138});
        clock_was_ = plx_ui::ThumbnailCard::hover_clock;
        plx_ui::ThumbnailCard::hover_clock = [this] { return now_ms; };
        loader_was_ = plx_ui::ThumbnailCard::enqueue_loader;
        plx_ui::ThumbnailCard::enqueue_loader = nullptr;
    }
    void TearDown() override {
        plx_ui::ThumbnailCard::hover_clock = clock_was_;
        plx_ui::ThumbnailCard::enqueue_loader = loader_was_;
        plx_ui::ui_state() = state_was_;
        plx_ui::set_cur_thumb({182, 138});
        plx_ui::REDUCE_MOTION().set(reduce_was_);
        drop_theme();
    }
    // Tiles at a thumbnail step 0..3.
    static void use_step(int step) {
        const auto& size = plx_ui::THUMB_SIZES[std::size_t(step)];
        plx_ui::set_cur_thumb({size.width, size.height});
        plx_ui::ui_state().cur_facts = plx_ui::_card_facts(step, false);
    }

    long long now_ms = 1'000'000;

private:
    bool reduce_was_ = false;
    plx_ui::UiState state_was_;
    std::function<long long()> clock_was_;
    std::function<void(plx_ui::ThumbnailCard*)> loader_was_;
};

}  // namespace plx_test

// Set cards against their floor, in one run (bench_set_card, offscreen, the
// application sheet applied). Sets come from the results generator.
//
// - Build: a card of 3 tiles (mean of 40, by the clock) and a card of a set
//   larger than GROUP_CARD_LIMIT (the largest single block a card's building
//   causes, by the event-loop block meter), against a plain frame holding the
//   same file cards in a flow layout. Budgets: 3 tiles at most 5 ms, the
//   large card at most 100 ms.
// - Show-all batch: the longest event-loop block while the rest of the large
//   set is built (at most SHOW_ALL_BATCH cards a tick, fewer when a tick's
//   SHOW_ALL_SLICE_MS runs out), against the same file cards added
//   SHOW_ALL_BATCH per 0 ms tick to a shown flow of plain ones: the block the
//   batches would cause unsliced. Budget: 35 ms.
// - Apply: automatic mode on each card, by the clock. Budget: a tenth of its
//   build time.
//
// Each row reports the card's time, its floor and the ratio; best of five
// rounds, the floor in the same rounds.

#include "block_meter.h"
#include "i18n/i18n.h"
#include "synthetic_results.h"
#include "ui/cards/group_card.h"
#include "ui/cards/thumbnail_card.h"
#include "ui/kit/flow_controls.h"
#include "ui/results/list_facts.h"
#include "ui/services/detect_kinds.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/ui_state.h"
#include "ui/theme/live_palette.h"
#include "ui/theme/stylesheet.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The members of the generator's sets, pooled into sets of `n`.
plx_models::SetPtr pooled(const plx_models::SetListPtr& sets, std::size_t n) {
    plx_models::PhotoList members;
    for (const auto& set : *sets) {
        for (const auto& p : *set) {
            members.push_back(p);
            if (members.size() == n) return std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(members));
        }
    }
    return std::make_shared<const plx_models::PhotoSet>(plx_models::PhotoSet::plain(members));
}

// What showing does to a new card: polish every widget, lay out.
void settle(QWidget* w) {
    w->ensurePolished();
    for (QWidget* c : w->findChildren<QWidget*>()) c->ensurePolished();
    if (w->layout()) w->layout()->activate();
}

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void print(const char* name, double card_ms, double floor_ms, double budget_ms) {
    std::printf("%-24s %10.2f %10.2f %7.2fx %10.2f %s\n", name, card_ms, floor_ms, card_ms / floor_ms, budget_ms,
                card_ms <= budget_ms ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));
    const plx_theme::Palette palette = plx_theme::make_dark();
    plx_theme::apply_palette(palette);
    plx_theme::apply_stylesheet(app, plx_theme::build_stylesheet(palette));
    plx_ui::set_cur_thumb({182, 138});
    plx_ui::ui_state().cur_facts = plx_ui::_card_facts(1, false);

    const auto results = plx_bench::synthetic_results({.sets = 400, .min_members = 3, .max_members = 3});
    const plx_models::SetPtr three = pooled(results.sets, 3);
    const plx_models::SetPtr large = pooled(results.sets, std::size_t(plx_ui::GROUP_CARD_LIMIT) + 80);
    const auto never = [](const QString&) { return false; };

    plx_bench::BlockMeter meter;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    host.resize(1500, 900);
    host.show();

    std::printf("%-24s %10s %10s %8s %10s\n", "ms", "card", "floor", "ratio", "budget");
    constexpr int ROUNDS = 5;

    // A card of 3 tiles, built and applied 40 at a time; the floor is the
    // same file cards in a plain frame with a flow layout.
    {
        constexpr int N = 40;
        double build = 1e300, floor = 1e300, apply = 1e300;
        for (int round = 0; round < ROUNDS; ++round) {
            std::vector<plx_ui::GroupCard*> cards;
            auto t = Clock::now();
            for (int i = 0; i < N; ++i) {
                auto* card = new plx_ui::GroupCard(i + 1, three, {}, &host);
                column->addWidget(card);
                settle(card);
                cards.push_back(card);
            }
            build = std::min(build, ms_since(t) / N);
            t = Clock::now();
            for (plx_ui::GroupCard* card : cards) card->apply(true, QStringLiteral("smart"), never);
            apply = std::min(apply, ms_since(t) / N);
            for (plx_ui::GroupCard* card : cards) delete card;
            std::vector<QFrame*> frames;
            t = Clock::now();
            for (int i = 0; i < N; ++i) {
                auto* frame = new QFrame(&host);
                auto* flow = new plx_ui::FlowLayout(frame, 12, true);
                for (const auto& p : *three) flow->addWidget(new plx_ui::ThumbnailCard(p, {}, {}, frame));
                column->addWidget(frame);
                settle(frame);
                frames.push_back(frame);
            }
            floor = std::min(floor, ms_since(t) / N);
            for (QFrame* frame : frames) delete frame;
        }
        print("3 tiles: build", build, floor, 5.0);
        print("3 tiles: apply (auto)", apply, build, build / 10.0);
    }

    // The large card: its build is one event-loop block; then automatic
    // mode; then the show-all batches, the longest block of which counts.
    // The floors: GROUP_CARD_LIMIT and SHOW_ALL_BATCH file cards in a frame.
    {
        double build = 1e300, floor = 1e300, apply = 1e300, batch = 1e300, batch_floor = 1e300, idle = 1e300;
        for (int round = 0; round < ROUNDS; ++round) {
            idle = std::min(idle, meter.measure([] {}));
            plx_ui::GroupCard* card = nullptr;
            build = std::min(build, meter.measure([&] {
                card = new plx_ui::GroupCard(1, large, {}, &host);
                column->addWidget(card);
                settle(card);
            }));
            const auto t = Clock::now();
            card->apply(true, QStringLiteral("smart"), never);
            apply = std::min(apply, ms_since(t));
            meter.measure([&] { card->_show_all_in_set(); }, 600);
            batch = std::min(batch, meter.longest_ms());
            delete card;
            // The peer of the batches: the same file cards added to a shown
            // flow of GROUP_CARD_LIMIT plain ones, SHOW_ALL_BATCH per 0 ms tick.
            const auto plain_batches = [&] {
                auto* frame = new QFrame(&host);
                auto* flow = new plx_ui::FlowLayout(frame, 12, true);
                std::size_t next = 0;
                for (; next < std::size_t(plx_ui::GROUP_CARD_LIMIT); ++next)
                    flow->addWidget(new plx_ui::ThumbnailCard((*large)[next], {}, {}, frame));
                column->addWidget(frame);
                settle(frame);
                frame->show();
                QCoreApplication::processEvents();
                QTimer tick;
                tick.setInterval(0);
                QObject::connect(&tick, &QTimer::timeout, [&] {
                    for (int i = 0; i < plx_ui::GroupCard::SHOW_ALL_BATCH && next < large->size(); ++i, ++next)
                        flow->addWidget(new plx_ui::ThumbnailCard((*large)[next], {}, {}, frame));
                    if (next == large->size()) tick.stop();
                });
                meter.measure([&] { tick.start(); }, 600);
                delete frame;
                return meter.longest_ms();
            };
            const auto plain = [&](std::size_t n) {
                QFrame* frame = nullptr;
                const double ms = meter.measure([&] {
                    frame = new QFrame(&host);
                    auto* flow = new plx_ui::FlowLayout(frame, 12, true);
                    for (std::size_t i = 0; i < n; ++i) flow->addWidget(new plx_ui::ThumbnailCard((*large)[i], {}, {}, frame));
                    column->addWidget(frame);
                    settle(frame);
                    frame->show();
                });
                delete frame;
                return ms;
            };
            floor = std::min(floor, plain(std::size_t(plx_ui::GROUP_CARD_LIMIT)));
            batch_floor = std::min(batch_floor, plain_batches());
        }
        print("large: build block", build, floor, 100.0);
        print("large: apply (auto)", apply, build, build / 10.0);
        print("large: show-all batch", batch, batch_floor, 35.0);
        std::printf("(the meter's own floor, an empty work item: %.2f ms)\n", idle);
    }
    return 0;
}

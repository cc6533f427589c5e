// Set cards against their floor, in one run (bench_set_card, offscreen, the
// application sheet applied). Sets come from the results generator.
//
// - Build: a card of 3 tiles and a card of a set larger than GROUP_CARD_LIMIT
//   (the largest single block a card's building causes), against a plain
//   frame holding the same number of file cards in a flow layout. Budgets:
//   3 tiles at most 5 ms, the large card at most 100 ms.
// - Show-all batch: the longest event-loop block while the rest of the large
//   set is built. Budget: 35 ms.
// - Apply: automatic mode on each card. Budget: a tenth of its build time.
//
// Every block is measured with the event-loop block meter; each row reports
// the card's time, its floor and the ratio.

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
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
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

struct Row {
    const char* name;
    double card_ms;
    double floor_ms;
    double budget_ms;
};

void print(const Row& r) {
    std::printf("%-22s %10.2f %10.2f %7.2fx %10.1f %s\n", r.name, r.card_ms, r.floor_ms, r.card_ms / r.floor_ms,
                r.budget_ms, r.card_ms <= r.budget_ms ? "ok" : "OVER");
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

    std::printf("%-22s %10s %10s %8s %10s\n", "block (ms)", "card", "floor", "ratio", "budget");
    for (const auto& [name, set] : {std::pair{"3 tiles", three}, std::pair{"large card", large}}) {
        const bool is_large = set == large;
        // Best of five, the floor in the same rounds: the machine's other work
        // weighs on both alike.
        double build = 1e300, floor = 1e300, apply = 1e300, batch = 1e300;
        for (int round = 0; round < 5; ++round) {
            plx_ui::GroupCard* card = nullptr;
            build = std::min(build, meter.measure([&] {
                card = new plx_ui::GroupCard(1, set, {}, &host);
                column->addWidget(card);
                settle(card);
            }));
            apply = std::min(apply, meter.measure([&] { card->apply(true, QStringLiteral("smart"), never); }));
            if (is_large) {
                meter.measure([&] { card->_show_all_in_set(); }, 400);
                batch = std::min(batch, meter.longest_ms());
            }
            delete card;
            QFrame* frame = nullptr;
            floor = std::min(floor, meter.measure([&] {
                frame = new QFrame(&host);
                auto* flow = new plx_ui::FlowLayout(frame, 12, true);
                const std::size_t n = std::min<std::size_t>(set->size(), std::size_t(plx_ui::GROUP_CARD_LIMIT));
                for (std::size_t i = 0; i < n; ++i) flow->addWidget(new plx_ui::ThumbnailCard((*set)[i], {}, {}, frame));
                column->addWidget(frame);
                settle(frame);
            }));
            delete frame;
        }
        print({name, build, floor, is_large ? 100.0 : 5.0});
        print({is_large ? "  apply (large)" : "  apply (3 tiles)", apply, build, build / 10.0});
        if (is_large) print({"  show-all batch", batch, floor * 40.0 / plx_ui::GROUP_CARD_LIMIT, 35.0});
    }
    return 0;
}

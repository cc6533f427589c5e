// The photo lookup and the folder findings over generated results, offscreen
// (bench_lookup; prints one table with the machine's load). Each figure
// beside its floor in the same run:
//   lookup_first_block_ms  the longest event-loop block of the first photo
//                          lookup of a result;
//                          floor: the meter over an empty work item.
//                          Target: at most 50 ms.
//                          It reads the records themselves and has them
//                          laid out on a pool thread for later lookups.
//   lookup_ms              a later lookup (records laid out), best of 5;
//                          floor: one pass over every record's size and
//                          first hash.
//   layout_ms              laying the records out (pool thread), best of 3.
//   findings_ms            the folder findings computed over 100,000 sets
//                          with the scan's folder totals (counted once), on
//                          a pool thread; findings_block_ms the longest
//                          event-loop block meanwhile (target 50 ms).
//   findings_memo_ms       the same restate again: taken from the memo.
//   totals_ms              the window taking the folder totals the scan
//                          counted; totals_worker_ms that count, made on
//                          the scan's thread.
//   computed               how many times the findings were computed over
//                          the two restates and three more (must be 1).

#include "best_of.h"
#include "block_meter.h"
#include "machine_load.h"
#include "render_fakes.h"
#include "synthetic_results.h"

#include "i18n/i18n.h"
#include "ui/review/folder_copies.h"
#include "ui/review/lookup.h"

#include <QApplication>
#include <QEventLoop>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace {

using plx_bench::Clock;
using plx_bench::best_ms;
using plx_bench::ms_since;

class Host final : public plx_ui::LookupHost, public plx_ui::FolderCopiesHost {
public:
    int _results_strength() const override { return 90; }
    void _show_view_groups(const plx_models::ScanResult& sets, const QString&) override { shown = sets.size(); }
    void _clear_search() override {}
    void _lookup_busy(bool) override {}
    void _refresh_result_pane() override {}
    std::size_t shown = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    plx_i18n::set_language(QStringLiteral("en"));

    // About 2.5 members a set: 100,000 sets give the findings' input and
    // their records (about 255,000) the lookup's.
    const plx_bench::SyntheticResults generated = plx_bench::synthetic_results({});
    auto records = std::make_shared<plx_models::PhotoList>();
    auto md5 = std::make_shared<plx_ui::ResultModel::DigestList>();
    for (const auto& s : *generated.sets)
        for (const auto& p : *s) {
            records->push_back(p);
            md5->emplace_back(p->path, QString::fromLatin1(
                                           QCryptographicHash::hash(p->path.toUtf8(), QCryptographicHash::Md5).toHex()));
        }

    plx_test::RenderRig rig;
    Host host;
    rig.model.scanned_infos = records;
    rig.model.scanned_md5 = md5;
    rig.model.current_groups = generated.sets;
    rig.model._dup_groups = generated.sets;
    rig.scan.worker->scan_infos = *records;

    plx_ui::LookupHosts lh;
    lh.model = &rig.model;
    lh.render = rig.render.get();
    lh.chrome = &rig.chrome;
    lh.toasts = &rig.toasts;
    lh.host = &host;
    plx_ui::LookupController lookup(lh);
    const plx_models::PhotoPtr ref = (*generated.sets)[generated.sets->size() / 2]->members[0];

    plx_bench::BlockMeter meter;
    const double floor_block = meter.measure([] {});
    const double first_block = meter.measure([&] { lookup._find_copies_of(ref); });
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    const double layout_ms = best_ms(3, [&] { (void)plx_ui::make_photo_lookup_index(records); });
    const double lookup_ms = best_ms(5, [&] { lookup._find_copies_of(ref); });
    std::uint64_t sink = 0;
    const double pass_ms = best_ms(5, [&] {
        for (const auto& p : *records) sink += std::uint64_t(p->size) + (p->phash_ints.empty() ? 0 : p->phash_ints.span()[0]);
    });

    plx_ui::FolderCopiesHosts fh;
    fh.model = &rig.model;
    fh.render = rig.render.get();
    fh.selection = rig.selection.get();
    fh.scan = &rig.scan;
    fh.toasts = &rig.toasts;
    fh.host = &host;
    plx_ui::FolderCopiesController folders(fh);
    // The scan counts its files per folder on its own thread once its list
    // is made; the window takes that count.
    const double totals_worker_ms = best_ms(1, [&] { rig.scan.worker->_count_folder_totals(); });
    // Off the GUI thread: the longest block while it runs, and its wall time.
    auto t = Clock::now();
    meter.start();
    folders._update_folder_copy_hint(false);
    {
        QEventLoop loop;
        QObject::connect(&folders, &plx_ui::FolderCopiesController::findings_ready, &loop, &QEventLoop::quit);
        if (folders.computing()) loop.exec();
    }
    const double findings_block = meter.stop();
    const double findings_ms = ms_since(t);
    t = Clock::now();
    folders._update_folder_copy_hint(false);
    const double memo_ms = ms_since(t);
    for (int i = 0; i < 3; ++i) folders._update_folder_copy_hint(false);

    // The parts of the computation, for where its time goes.
    plx_models::ScanResult copied;
    const double copy_ms = best_ms(1, [&] {
        for (const auto& set : *generated.sets) copied.push_back(*set);
    });
    plx_ui::FolderCopiesController fresh(fh);
    const double totals_ms = best_ms(1, [&] { (void)fresh._folder_totals(); });
    const auto totals = folders._folder_totals();
    const double detect_ms = best_ms(1, [&] { (void)plx_grouping::_detect_folder_copies(copied, totals.get()); });
    const double contain_ms = best_ms(1, [&] { (void)plx_grouping::_folder_containment(copied, totals.get()); });

    std::printf("load %s\n", qPrintable(plx_bench::load_line()));
    std::printf("records %zu, sets %zu, matches shown in %zu set(s)\n", records->size(), generated.sets->size(),
                host.shown);
    std::printf("%-22s %10s %10s %8s\n", "figure", "ms", "floor ms", "ratio");
    const auto row = [](const char* name, double ms, double floor) {
        std::printf("%-22s %10.2f %10.2f %8.1f\n", name, ms, floor, floor > 0 ? ms / floor : 0.0);
    };
    row("lookup_first_block_ms", first_block, floor_block);
    row("lookup_ms", lookup_ms, pass_ms);
    row("layout_ms", layout_ms, pass_ms);
    row("findings_ms", findings_ms, pass_ms);
    row("findings_block_ms", findings_block, floor_block);
    row("findings_memo_ms", memo_ms, pass_ms);
    row("  of which copy_ms", copy_ms, pass_ms);
    row("  totals_ms", totals_ms, pass_ms);
    row("  totals_worker_ms", totals_worker_ms, pass_ms);
    row("  detect_ms", detect_ms, pass_ms);
    row("  containment_ms", contain_ms, pass_ms);
    std::printf("computed %lld (pairs %zu, redundant %zu)\n", static_cast<long long>(folders.computed()),
                folders._folder_copies.size(), folders._redundant_folders.size());
    std::printf("(sink %llu)\n", static_cast<unsigned long long>(sink % 7));
    return 0;
}

// The folder rows' badges after a scan, against their floor in the same run
// (bench_drive_probe; prints one table with the machine's load):
//   count_ms   the event-loop block (median of 7) of _refresh_folder_counts
//              over 100,000 scanned files, 20,000 sets of two and six rows
//              (one nested, one an archive root) on a new result, against
//              the 50 ms budget; then again on the same result (kept tallies);
//   floor_ms   the block of tallying the same files by parent folder in a
//              hash alone (the pass no count can skip), with the meter's own
//              floor beside it;
//   ratio      count / floor.
// Also a probe's answer that turns one row off and back on.

#include "machine_load.h"
#include "block_meter.h"

#include "ui/scan/drive_probe.h"
#include "ui/scan/folder_list.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <memory>

namespace {

plx_models::PhotoPtr record(const QString& path, std::int64_t size) {
    plx_models::PhotoFields f;
    f.path = path;
    f.size = size;
    return plx_models::make_photo(std::move(f));
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("PLX_HOME", home.path().toUtf8() + "/home");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const QStringList folders = {QStringLiteral("/lib/a"),      QStringLiteral("/lib/a/2024"),
                                 QStringLiteral("/lib/b"),      QStringLiteral("/lib/c"),
                                 QStringLiteral("/lib/old.zip"), QStringLiteral("/media/nas")};
    auto infos = std::make_shared<plx_models::PhotoList>();
    for (int i = 0; i < 100'000; ++i) {
        const QString& root = folders[i % 5];
        const QString path = root.endsWith(u".zip") ? QStringLiteral("%1>in/IMG_%2.jpg").arg(root).arg(i)
                                                    : QStringLiteral("%1/y%2/IMG_%3.jpg").arg(root).arg(i % 40).arg(i);
        infos->push_back(record(path, 1000 + i));
    }
    auto sets = std::make_shared<std::vector<plx_models::SetPtr>>();
    for (int s = 0; s < 20'000; ++s)
        sets->push_back(std::make_shared<const plx_models::PhotoSet>(
            plx_models::PhotoSet::plain({(*infos)[std::size_t(s) * 2], (*infos)[std::size_t(s) * 2 + 1]})));

    QListWidget list;
    for (const QString& folder : folders) {
        auto* row = new plx_ui::FolderRow;
        row->_folder_path = folder;
        row->_dot = new QLabel(row);
        row->_count_badge = new QLabel(row);
        auto* item = new QListWidgetItem(&list);
        list.setItemWidget(item, row);
    }
    plx_ui::DriveProbeDeps deps;
    deps.folders = &folders;
    deps.folders_list = [&list] { return &list; };
    deps.timer = [] { return nullptr; };
    deps.window_visible = [] { return true; };
    deps.scanning = [] { return false; };
    deps.current_sets = [sets] { return plx_models::SetListPtr(sets); };
    deps.scanned_infos = [infos] { return std::shared_ptr<const plx_models::PhotoList>(infos); };
    plx_ui::DriveProbeSeams seams;
    seams.forget_volume_caches = [] {};
    plx_ui::DriveProbe probe(deps, seams);

    plx_bench::BlockMeter meter;
    const double meter_floor = meter.measure([] {});
    std::vector<double> cold, warm, floor;
    std::size_t seen = 0;
    for (int r = 0; r < 7; ++r) {
        // A fresh probe holds no tallies: the count after a scan's result.
        plx_ui::DriveProbe fresh(deps, seams);
        cold.push_back(meter.measure([&] { fresh._refresh_folder_counts(); }));
        warm.push_back(meter.measure([&] { fresh._refresh_folder_counts(); }));
        floor.push_back(meter.measure([&] {
            QHash<QStringView, int> parents;
            for (const plx_models::PhotoPtr& p : *infos) ++parents[QStringView(p->path).left(p->path.lastIndexOf(u'/'))];
            seen += std::size_t(parents.size());
        }));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double count_ms = median(cold), warm_ms = median(warm), floor_ms = median(floor);
    plx_ui::DriveStates states;
    for (const QString& f : folders) states.insert(f, f != QLatin1String("/lib/b"));
    const double off_ms = meter.measure([&] { probe._apply_drive_states(states); });
    states[QStringLiteral("/lib/b")] = true;
    const double back_ms = meter.measure([&] { probe._apply_drive_states(states); });

    std::printf("drive probe bench: %zu files, %zu sets, %lld rows; load %s (seen %zu)\n", infos->size(),
                sets->size(), (long long)folders.size(), qPrintable(plx_bench::load_line()), seen);
    std::printf("  meter floor          %8.1f ms\n", meter_floor);
    std::printf("  count_ms (median)    %8.1f ms  (budget 50 ms; longest %.1f)\n", count_ms,
                *std::max_element(cold.begin(), cold.end()));
    std::printf("  again, same result   %8.1f ms\n", warm_ms);
    std::printf("  floor_ms (parents)   %8.1f ms\n", floor_ms);
    std::printf("  ratio                %8.2f\n", floor_ms > 0 ? count_ms / floor_ms : 0.0);
    std::printf("  row off / back on    %8.1f / %.1f ms\n", off_ms, back_ms);
    return 0;
}

// The window's photo scan beside the command line's, over one tree, in one
// run:
//   cli     `plovex --scan TREE` in a process of its own with an empty data
//           home; its stages are timed by the moments its progress lines
//           arrive: walk (start to "Scanning N files"), analysis (to
//           "Grouping …"), grouping (to "Found …"), hand-over (to its exit,
//           the listing printed).
//   window  the real offscreen MainWindow starts its scan as the Scan button
//           does, with the options a new user has (rotation and crop
//           variants, the deep double-check, the default strength) and an
//           empty data home; the worker is the program's own, taken through
//           the scan controller's factory only to time its signals. Stages:
//           walk (start to phase "analyze": the walk, the cache reuse, the
//           exact preview), analysis (to "group"), grouping (to `done`), deep
//           pass (to `deep_done`; its deep analysis and its judging apart),
//           hand-over (to the window having taken the checked sets in and
//           ended the scan).
//   rescan  the same window scan again over the unchanged tree, the cache warm.
// Beside each: the sets, the files in them, and per kind of copy the pairs
// found (an original and its variant in one set) against the pairs there
// are, with the false pairs (a look-alike, or two scenes, in one set). Per
// tab of the window ("Confirmed", "Needs a look", and both together; the
// command line's sets sorted by the same labels): the pairs of files that
// share a set, their precision and recall against the tree's labels (two
// files are copies when they show one picture), and the look-alike pairs
// (two pictures of one family: a scene's look-alike, a stereo pair, frames
// of a video) among them.
// For the window also the longest time the run window and the main window's
// scan display showed nothing new, per stage (sampled every 50 ms on the GUI
// thread; the elapsed clock is not counted as news), and the same for their
// counts alone (bars and count lines), with the load at the scan's start and
// end beside them. Ratios: window / cli
// (target <= 2.5) and rescan / window (target <= 10 %), with the machine's
// load at each run.
//
// Usage: bench_window_scan TREE PLOVEX; offscreen. The tree is made by
// bench/scripts/make_photo_set or bench/scripts/make_lookalike_set
// (bench/scripts/window_vs_cli_photos.sh makes one and runs this). Its
// files are labelled by name: IMG_<family>[-<picture>][_<kind>].<ext>, where
// the files of one family and picture are copies of one picture (kind
// "lookalike" is a picture of its own in its family). The executable serves
// as its own pool worker.

#include "home_sandbox.h"
#include "machine_load.h"

#include "core/log_file.h"
#include "engine/orb/orb_detail.h"
#include "pipeline/pool_serve.h"
#include "pipeline/scan_worker.h"
#include "ui/kit/flow_controls.h"
#include "ui/kit/small_controls.h"
#include "ui/kit/work_controls.h"
#include "ui/scan/scan_controller.h"
#include "ui/scan/scan_run_dialog.h"
#include "ui/services/detect_kinds.h"
#include "ui/shell/main_window.h"
#include "ui/shell/scan_bridge.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// CPU seconds (user + system) of this process, all its threads, and of its
// children: the finished ones reaped, the live ones (pool workers) read from
// /proc.
struct Cpu {
    double self = 0, children = 0;
};

Cpu cpu_now() {
    static const double tick = double(::sysconf(_SC_CLK_TCK));
    const auto fields = [](const QString& file) -> QList<QByteArray> {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray text = f.readAll();
        const qsizetype close = text.lastIndexOf(')');   // the name may hold spaces
        return close < 0 ? QList<QByteArray>{} : text.mid(close + 2).split(' ');
    };
    // After the name: state is field 0, ppid 1, utime 11, stime 12, cutime 13, cstime 14.
    Cpu c;
    const QList<QByteArray> mine = fields(QStringLiteral("/proc/self/stat"));
    if (mine.size() > 14) {
        c.self = (mine[11].toDouble() + mine[12].toDouble()) / tick;
        c.children = (mine[13].toDouble() + mine[14].toDouble()) / tick;
    }
    const QByteArray me = QByteArray::number(qint64(::getpid()));
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid[0].isDigit()) continue;
        const QList<QByteArray> f = fields(QStringLiteral("/proc/%1/stat").arg(pid));
        if (f.size() > 12 && f[1] == me) c.children += (f[11].toDouble() + f[12].toDouble()) / tick;
    }
    return c;
}

constexpr std::array<const char*, 5> STAGES = {"walk", "analysis", "grouping", "deep pass", "hand-over"};
constexpr std::array<const char*, 9> KINDS = {"reencoded",  "resized", "cropped", "rotated", "mirrored",
                                              "recoloured", "small",   "png",     "edited"};

// ---- Sets and what they found --------------------------------------------------------

using NameSets = std::vector<std::vector<QString>>;   // file names per set

// The tabs a set can stand on, and both together.
constexpr std::array<const char*, 3> TABS = {"Confirmed", "Needs a look", "both tabs"};

// Pairs of files that share a set, on one tab.
struct TabPairs {
    long pairs = 0, copies = 0, lookalikes = 0;
    std::size_t sets = 0;
};

struct Found {
    std::size_t sets = 0, files = 0, labelled = 0;
    std::map<QString, int> pairs;   // kind → originals found with that variant
    int false_pairs = 0;
    int expected = 0;               // variant groups in the tree (each kind once per group)
    std::array<TabPairs, TABS.size()> tabs{};
    long copy_pairs = 0;            // pairs of files of one picture in the whole tree
};

// What a file's name says: its family, the picture it shows, and the kind
// of copy it is (empty: the original).
struct Name {
    QString family, picture, kind;
};

Name parse(const QString& file) {
    static const QRegularExpression re(
        QStringLiteral("^IMG_([A-Za-z0-9]+)(?:-([A-Za-z0-9]+))?(?:_([a-z]+))?\\.[A-Za-z]+$"));
    const auto m = re.match(file);
    if (!m.hasMatch()) return {};
    Name n{m.captured(1), m.captured(1), m.captured(3)};
    if (!m.captured(2).isEmpty()) n.picture += u'-' + m.captured(2);
    if (n.kind == u"lookalike") n.picture += QStringLiteral("~lookalike");
    return n;
}

bool same_picture(const Name& a, const Name& b) { return !a.picture.isEmpty() && a.picture == b.picture; }
bool lookalikes(const Name& a, const Name& b) { return !a.family.isEmpty() && a.family == b.family && a.picture != b.picture; }

// Every pair of files that show one picture, over the tree.
long copy_pairs_in(const QString& tree) {
    std::map<QString, long> per_picture;
    for (const QFileInfo& f : QDir(tree).entryInfoList(QDir::Files))
        if (const Name n = parse(f.fileName()); !n.picture.isEmpty()) ++per_picture[n.picture];
    long pairs = 0;
    for (const auto& [picture, n] : per_picture) pairs += n * (n - 1) / 2;
    return pairs;
}

// `unsure`: per set, whether it stands on "Needs a look".
Found count(const NameSets& sets, const std::vector<bool>& unsure, int expected, long copy_pairs) {
    Found f;
    f.sets = sets.size();
    f.labelled = std::size_t(std::count(unsure.begin(), unsure.end(), true));
    f.expected = expected;
    f.copy_pairs = copy_pairs;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const auto& set = sets[s];
        f.files += set.size();
        std::vector<Name> names;
        for (const QString& file : set) names.push_back(parse(file));
        TabPairs here;
        here.sets = 1;
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = i + 1; j < names.size(); ++j) {
                const Name& a = names[i];
                const Name& b = names[j];
                ++here.pairs;
                if (lookalikes(a, b)) ++here.lookalikes;
                if (!same_picture(a, b)) {
                    ++f.false_pairs;
                    continue;
                }
                ++here.copies;
                if (a.kind.isEmpty() != b.kind.isEmpty()) ++f.pairs[a.kind.isEmpty() ? b.kind : a.kind];
            }
        for (std::size_t t : {std::size_t(unsure[s] ? 1 : 0), std::size_t(2)}) {
            f.tabs[t].pairs += here.pairs;
            f.tabs[t].copies += here.copies;
            f.tabs[t].lookalikes += here.lookalikes;
            f.tabs[t].sets += here.sets;
        }
    }
    return f;
}

bool on_unsure_tab(QStringView label) {
    return std::find(plx_ui::UNSURE_TAB_LABELS.begin(), plx_ui::UNSURE_TAB_LABELS.end(), label) !=
           plx_ui::UNSURE_TAB_LABELS.end();
}

// The sets' file names, sorted, each set marked "U:" first when it stands
// on "Needs a look"; the sets sorted.
NameSets names_of(const std::vector<plx_models::SetPtr>& sets) {
    NameSets out;
    for (const plx_models::SetPtr& set : sets) {
        if (!set) continue;
        std::vector<QString> names;
        for (const auto& p : *set) names.push_back(QFileInfo(p->path).fileName());
        std::sort(names.begin(), names.end());
        if (set->is_related && on_unsure_tab(set->label)) names.insert(names.begin(), QStringLiteral("U:"));
        out.push_back(std::move(names));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The sets without their marks, and which of them stand on "Needs a look".
std::pair<NameSets, std::vector<bool>> unmarked(const NameSets& sets) {
    std::pair<NameSets, std::vector<bool>> out;
    for (const auto& set : sets) {
        const bool unsure = !set.empty() && set.front() == u"U:";
        out.first.emplace_back(set.begin() + (unsure ? 1 : 0), set.end());
        out.second.push_back(unsure);
    }
    return out;
}

Found count_marked(const NameSets& sets, int expected, long copy_pairs) {
    const auto [names, unsure] = unmarked(sets);
    return count(names, unsure, expected, copy_pairs);
}

// ---- The command line ------------------------------------------------------------------

struct Run {
    double wall = 0;
    std::array<double, STAGES.size()> stage{};   // seconds; negative: the run has no such stage
    double deep_analysis = -1, deep_judging = -1;
    std::array<double, STAGES.size()> still_run_window{}, still_main{};
    std::array<double, STAGES.size()> still_run_window_at{}, still_main_at{};
    std::array<double, STAGES.size()> counts_run_window{}, counts_main{};   // the counts alone
    QString load_after;   // the machine's load as the window's scan ended
    std::array<Cpu, STAGES.size()> cpu{};   // CPU seconds spent in each stage
    Found found;
    NameSets sets;
    QString load;
    QString note;
    std::uint64_t orb_decodes = 0;   // grey decodes of the ORB checks in this process
};

Run run_cli(const QString& plovex, const QString& tree, int expected, long copy_pairs) {
    Run r;
    r.stage.fill(-1);
    r.load = plx_bench::load_average();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLX_HOME"), plx_bench::fresh_folder(QStringLiteral("cli-home")));
    p.setProcessEnvironment(env);
    QByteArray out, err_line;
    double scanning = 0, grouping = 0, found = 0;
    const double t0 = now_s();
    QObject::connect(&p, &QProcess::readyReadStandardError, [&] {
        err_line += p.readAllStandardError();
        qsizetype at;
        while ((at = err_line.indexOf('\n')) >= 0) {
            const QByteArray line = err_line.left(at);
            err_line.remove(0, at + 1);
            const double t = now_s();
            if (line.startsWith("Scanning ") && !scanning) scanning = t;
            else if (line.startsWith("Grouping ") && !grouping) grouping = t;
            else if (line.startsWith("Found ") && !found) found = t;
        }
    });
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput(); });
    // The report names each set's label, which the listing leaves out.
    const QString report = plx_bench::fresh_folder(QStringLiteral("cli-report")) + QStringLiteral("/sets.json");
    p.start(plovex, {QStringLiteral("--scan"), tree, QStringLiteral("--report"), report});
    p.waitForStarted();
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    if (p.state() != QProcess::NotRunning) loop.exec();
    out += p.readAllStandardOutput();
    const double end = now_s();
    r.wall = end - t0;
    if (scanning && grouping && found) {
        r.stage = {scanning - t0, grouping - scanning, found - grouping, -1, end - found};
    } else {
        r.note = QStringLiteral("progress lines not seen; exit status %1").arg(p.exitCode());
    }
    std::map<qint64, std::vector<QString>> by_set;
    std::map<qint64, bool> unsure;
    QFile rows(report);
    if (rows.open(QIODevice::ReadOnly)) {
        for (const QJsonValue& row : QJsonDocument::fromJson(rows.readAll()).object().value(u"rows").toArray()) {
            const QJsonObject o = row.toObject();
            const qint64 group = o.value(u"group").toInteger();
            by_set[group].push_back(QFileInfo(o.value(u"path").toString()).fileName());
            unsure[group] = on_unsure_tab(o.value(u"label").toString());
        }
    } else if (r.note.isEmpty()) {
        r.note = QStringLiteral("no report written");
    }
    for (auto& [n, names] : by_set) {
        std::sort(names.begin(), names.end());
        if (unsure[n]) names.insert(names.begin(), QStringLiteral("U:"));
        r.sets.push_back(names);
    }
    std::sort(r.sets.begin(), r.sets.end());
    r.found = count_marked(r.sets, expected, copy_pairs);
    return r;
}

// ---- The window ------------------------------------------------------------------------

// What the user sees move, as text: the run window's bar, count line,
// percentage and current line, and the main window's progress bar, status
// and phase lines, hero sub-line, number rail and band.
QString run_window_face(plx_ui::MainWindow& w) {
    auto* dialog = qobject_cast<plx_ui::ScanRunDialog*>(w.scan_control().run_window());
    if (!dialog) return {};
    QString s;
    if (auto* bar = dialog->bar()) s += QStringLiteral("%1/%2|").arg(bar->value()).arg(bar->maximum());
    for (QLabel* l : {dialog->count_label(), dialog->pct_label(), dialog->now_file_label()})
        if (l) s += l->text() + u'|';
    return s;
}

QString main_face(plx_ui::MainWindow& w) {
    plx_ui::ScanChrome& c = w.scan_bridge().scan_chrome();
    QString s;
    if (c.progress && c.progress->isVisible())
        s += QStringLiteral("%1/%2|").arg(c.progress->value()).arg(c.progress->maximum());
    for (QLabel* l : {c.status_label.data(), c.phase_label.data(), c.hero_label.data(), c.hero.data()})
        if (l && l->isVisible()) s += l->text() + u'|';
    if (c.num_box)
        for (int i = 0; i < 3; ++i)
            if (QLabel* l = c.num_box->rail_label(i); l && l->isVisible()) s += l->text() + u'|';
    if (c.band) s += QString::number(c.band->state().second) + u'|';
    return s;
}

// The counts alone of each face: the bars and the count lines, without the
// texts that say what is still at work while a count stands.
QString run_window_counts(plx_ui::MainWindow& w) {
    auto* dialog = qobject_cast<plx_ui::ScanRunDialog*>(w.scan_control().run_window());
    if (!dialog) return {};
    QString s;
    if (auto* bar = dialog->bar()) s += QStringLiteral("%1/%2|").arg(bar->value()).arg(bar->maximum());
    if (QLabel* l = dialog->count_label()) s += l->text();
    return s;
}

QString main_counts(plx_ui::MainWindow& w) {
    plx_ui::ScanChrome& c = w.scan_bridge().scan_chrome();
    QString s;
    if (c.progress && c.progress->isVisible())
        s += QStringLiteral("%1/%2|").arg(c.progress->value()).arg(c.progress->maximum());
    if (c.num_box)
        for (int i = 0; i < 3; ++i)
            if (QLabel* l = c.num_box->rail_label(i); l && l->isVisible()) s += l->text() + u'|';
    if (c.band) s += QString::number(c.band->state().second) + u'|';
    return s;
}

// The longest stretch without news of one face, per stage.
struct StillMeter {
    QString last;
    double since = 0, stage_began = 0;
    std::array<double, STAGES.size()> longest{};
    std::array<double, STAGES.size()> at{};   // where in its stage the longest began
    void sample(const QString& face, double t, int stage) {
        if (face != last || since == 0) {
            last = face;
            since = t;
            return;
        }
        if (stage >= 0 && t - since > longest[std::size_t(stage)]) {
            longest[std::size_t(stage)] = t - since;
            at[std::size_t(stage)] = since - stage_began;
        }
    }
    void stage_changed(double t) { since = stage_began = t; }
};

struct Timing {
    std::mutex lock;
    double start = 0, analyze = 0, group = 0, done = 0, deep = 0, deep_done = 0, last_deep_prog = 0;
    std::atomic<int> stage{-1};
    std::array<Cpu, STAGES.size() + 1> cpu_at{};   // when each stage began, then the end
    void begin(int s) {
        stage = s;
        cpu_at[std::size_t(s)] = cpu_now();
    }
};

Run run_window(plx_ui::MainWindow& window, std::function<plx_workers::ScanWorker*(const plx_workers::ScanOptions&)>& factory,
               int expected, long copy_pairs, const QString& label) {
    Run r;
    r.stage.fill(-1);
    r.load = plx_bench::load_average();
    Timing t;
    plx_workers::ScanWorker* worker = nullptr;
    factory = [&](const plx_workers::ScanOptions& o) {
        worker = new plx_workers::ScanWorker(o);
        using W = plx_workers::ScanWorker;
        // On the worker's thread, as it emits.
        QObject::connect(worker, &W::phase, worker, [&t](const QString& p) {
            std::lock_guard hold(t.lock);
            const double n = now_s();
            if (p == u"analyze") t.analyze = n, t.begin(1);
            else if (p == u"group") t.group = n, t.begin(2);
            else if (p == u"deep") t.deep = n, t.begin(3);
        }, Qt::DirectConnection);
        QObject::connect(worker, &W::status, worker, [&t](const QString& s) {
            if (s.startsWith(QStringLiteral("Deep analyzing"))) {
                std::lock_guard hold(t.lock);
                t.last_deep_prog = now_s();
            }
        }, Qt::DirectConnection);
        QObject::connect(worker, &W::done, worker, [&t](const plx_models::ScanResult&) {
            std::lock_guard hold(t.lock);
            t.done = now_s();
        }, Qt::DirectConnection);
        QObject::connect(worker, &W::deep_done, worker, [&t](const plx_models::ScanResult&) {
            std::lock_guard hold(t.lock);
            t.deep_done = now_s();
            t.begin(4);
        }, Qt::DirectConnection);
        QObject::connect(worker, &W::failed, worker, [](const QString& why) {
            std::printf("scan failed: %s\n", why.toUtf8().constData());
        }, Qt::DirectConnection);
        return worker;
    };

    StillMeter run_still, main_still, run_counts, main_counts_still;
    std::array<bool, STAGES.size()> grabbed{};
    int seen_stage = -1;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double n = now_s();
        const int stage = t.stage.load();
        if (stage != seen_stage) {
            seen_stage = stage;
            for (StillMeter* m : {&run_still, &main_still, &run_counts, &main_counts_still}) m->stage_changed(n);
        }
        run_still.sample(run_window_face(window), n, stage);
        main_still.sample(main_face(window), n, stage);
        run_counts.sample(run_window_counts(window), n, stage);
        main_counts_still.sample(main_counts(window), n, stage);
        // Once per stage, a second in: how the window and the run window look.
        const QString folder = qEnvironmentVariable("PLX_BENCH_DUMP");
        if (!folder.isEmpty() && stage >= 0 && stage < int(STAGES.size()) && !grabbed[std::size_t(stage)] &&
            n - run_still.stage_began > 1.0) {
            grabbed[std::size_t(stage)] = true;
            const QString name = QStringLiteral("%1/%2-stage%3").arg(folder, label).arg(stage);
            window.grab().save(name + QStringLiteral("-window.png"));
            if (QWidget* dialog = window.scan_control().run_window()) dialog->grab().save(name + QStringLiteral("-run.png"));
        }
    });

    QEventLoop loop;
    const std::uint64_t orb_before = plx_hashing::detail::orb_decode_count();
    t.start = now_s();
    t.begin(0);
    sampler.start(50);
    window.start_scan(false);
    if (!worker) {
        r.note = QStringLiteral("the window started no scan");
        return r;
    }
    // The scan is over for the user once the window ended it.
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, [&] {
        if (!window.scan._scanning && worker->isFinished()) loop.quit();
    });
    ended.start(20);
    loop.exec();
    const double end = now_s();
    t.cpu_at[STAGES.size()] = cpu_now();
    r.orb_decodes = plx_hashing::detail::orb_decode_count() - orb_before;
    sampler.stop();
    r.wall = end - t.start;
    {
        std::lock_guard hold(t.lock);
        r.stage[0] = t.analyze - t.start;
        r.stage[1] = t.group - t.analyze;
        if (t.done) r.stage[2] = t.done - t.group;
        if (t.deep && t.deep_done) {
            r.stage[3] = t.deep_done - t.deep;
            if (t.last_deep_prog) {
                r.deep_analysis = t.last_deep_prog - t.deep;
                r.deep_judging = t.deep_done - t.last_deep_prog;
            }
            r.stage[4] = end - t.deep_done;
        } else if (t.done) {
            r.stage[4] = end - t.done;
        }
    }
    // Stages that did not run (grouping's end is `done`, not a phase) take
    // their CPU from the next one that began.
    for (std::size_t i = 0; i < STAGES.size(); ++i) {
        if (r.stage[i] < 0) continue;
        std::size_t next = i + 1;
        while (next < STAGES.size() && r.stage[next] < 0) ++next;
        r.cpu[i] = {t.cpu_at[next].self - t.cpu_at[i].self, t.cpu_at[next].children - t.cpu_at[i].children};
    }
    r.still_run_window = run_still.longest;
    r.still_main = main_still.longest;
    r.still_run_window_at = run_still.at;
    r.still_main_at = main_still.at;
    r.counts_run_window = run_counts.longest;
    r.counts_main = main_counts_still.longest;
    r.load_after = plx_bench::load_average();
    r.sets = names_of(*window.results.current_groups);
    r.found = count_marked(r.sets, expected, copy_pairs);
    return r;
}

// ---- Report ----------------------------------------------------------------------------

void print_run(const char* label, const Run& r) {
    std::printf("%-7s %7.2f s wall (load %s)", label, r.wall, r.load.toUtf8().constData());
    if (!r.note.isEmpty()) std::printf("  [%s]", r.note.toUtf8().constData());
    std::printf("\n        stages:");
    for (std::size_t i = 0; i < STAGES.size(); ++i)
        if (r.stage[i] >= 0) std::printf("  %s %.2f s", STAGES[i], r.stage[i]);
    std::printf("\n");
    if (r.cpu[0].self > 0 || r.cpu[1].children > 0) {
        std::printf("        CPU s (this process / pool workers):");
        for (std::size_t i = 0; i < STAGES.size(); ++i)
            if (r.stage[i] >= 0) std::printf("  %s %.1f/%.1f", STAGES[i], r.cpu[i].self, r.cpu[i].children);
        std::printf("\n");
    }
    if (r.deep_analysis >= 0)
        std::printf("        deep pass: analysis %.2f s, judging and the rest %.2f s; ORB grey decodes %llu\n",
                    r.deep_analysis, r.deep_judging, static_cast<unsigned long long>(r.orb_decodes));
    const Found& f = r.found;
    std::printf("        %zu sets (%zu on Needs a look), %zu files in sets, %d false pairs; pairs found per kind of %d:",
                f.sets, f.labelled, f.files, f.false_pairs, f.expected);
    for (const char* kind : KINDS)
        std::printf(" %s %d", kind, f.pairs.count(QString::fromLatin1(kind)) ? f.pairs.at(QString::fromLatin1(kind)) : 0);
    std::printf("\n");
    for (std::size_t t = 0; t < TABS.size(); ++t) {
        const TabPairs& p = f.tabs[t];
        const double precision = p.pairs ? double(p.copies) / double(p.pairs) : 1.0;
        const double recall = f.copy_pairs ? double(p.copies) / double(f.copy_pairs) : 0.0;
        std::printf("        %-12s %4zu sets, %6ld pairs: precision %.4f, recall %.4f of %ld copy pairs; "
                    "look-alike pairs %ld\n",
                    TABS[t], p.sets, p.pairs, precision, recall, f.copy_pairs, p.lookalikes);
    }
}

void print_still(const Run& r) {
    struct Face {
        const char* what;
        const std::array<double, STAGES.size()>& longest;
        const std::array<double, STAGES.size()>* at;
    };
    std::printf("        load %s at the start, %s at the end (target: under 1 s still in every stage)\n",
                r.load.toUtf8().constData(), r.load_after.toUtf8().constData());
    for (const Face& f : {Face{"run window", r.still_run_window, &r.still_run_window_at},
                          Face{"main window", r.still_main, &r.still_main_at},
                          Face{"run window, counts only", r.counts_run_window, nullptr},
                          Face{"main window, counts only", r.counts_main, nullptr}}) {
        std::printf("        longest still, %-24s:", f.what);
        for (std::size_t i = 0; i < STAGES.size(); ++i) {
            if (r.stage[i] < 0) continue;
            std::printf("  %s %.2f s", STAGES[i], f.longest[i]);
            if (f.at) std::printf(" (at +%.1f s)", (*f.at)[i]);
        }
        std::printf("\n");
    }
}

// PLX_BENCH_DUMP=FOLDER: each run's sets, one per line, to FOLDER/LABEL.sets.
void dump(const char* label, const NameSets& sets) {
    const QString folder = qEnvironmentVariable("PLX_BENCH_DUMP");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QFile f(folder + u'/' + QString::fromLatin1(label) + QStringLiteral(".sets"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    for (const auto& set : sets) f.write((QStringList(set.begin(), set.end()).join(u' ') + u'\n').toUtf8());
}

}  // namespace

int main(int argc, char** argv) {
    if (plx_workers::is_pool_worker()) return plx_workers::run_pool_worker();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TREE PLOVEX\n", argv[0]);
        return 2;
    }
    plx_bench::home_sandbox();
    if (qEnvironmentVariableIsSet("PLX_BENCH_DUMP")) plx_log::setup_file_logging();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString tree = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString plovex = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();

    int expected = 0;
    for (const QFileInfo& f : QDir(tree).entryInfoList(QDir::Files))
        if (f.fileName().endsWith(QStringLiteral("_reencoded.jpg"))) ++expected;
    const long copy_pairs = copy_pairs_in(tree);

    std::function<plx_workers::ScanWorker*(const plx_workers::ScanOptions&)> factory;
    plx_ui::MainWindowSeams seams;
    seams.available_area = [] { return std::optional<QSize>(QSize(1600, 1000)); };
    seams.watchdog = nullptr;
    seams.later = [](int, QObject*, std::function<void()>) {};   // no welcome tour
    seams.scan_deps = [&factory](plx_ui::ScanControllerDeps& d) {
        d.make_worker = [&factory](const plx_workers::ScanOptions& o) { return factory(o); };
    };
    plx_ui::MainWindow window(seams);
    window.resize(1600, 1000);
    window.show();
    window.lists.folders = {tree};

    const Run cli = run_cli(plovex, tree, expected, copy_pairs);
    print_run("cli", cli);
    dump("cli", cli.sets);
    const Run first = run_window(window, factory, expected, copy_pairs, QStringLiteral("window"));
    print_run("window", first);
    dump("window", first.sets);
    print_still(first);
    const Run again = run_window(window, factory, expected, copy_pairs, QStringLiteral("rescan"));
    print_run("rescan", again);
    dump("rescan", again.sets);
    print_still(again);

    std::printf("ratio window / cli wall: %.2f (target <= 2.5)\n", first.wall / std::max(0.01, cli.wall));
    std::printf("ratio rescan / window wall: %.1f %% (target <= 10 %%)\n", 100.0 * again.wall / std::max(0.01, first.wall));
    std::printf("rescan sets: %s the first window scan's\n", again.sets == first.sets ? "same as" : "DIFFER from");
    if (const QString folder = qEnvironmentVariable("PLX_BENCH_DUMP"); !folder.isEmpty())
        for (const QFileInfo& log : QDir(qEnvironmentVariable("PLX_HOME")).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden))
            QFile::copy(log.absoluteFilePath(), folder + u'/' + log.fileName());
    QDir(plx_bench::home_sandbox()).removeRecursively();
    return 0;
}

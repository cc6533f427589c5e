// The pieces of the scan worker that need no thread: its module tables, the
// statistics of a walk, the rate window, the pixel floor, the one-byte test
// of a file analysis gave nothing for, and the naming of failures.

#include "pipeline/scan_worker.h"

#include "core/kinds.h"
#include "core/log.h"
#include "core/member_key.h"
#include "core/probes.h"
#include "i18n/i18n.h"

#include <QFile>

#include <cxxabi.h>
#include <fcntl.h>
#include <typeinfo>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace plx_workers {

const plx_const::ExtSet& _FIXED_SIZE_EXTS() {
    static const plx_const::ExtSet s{".bw",  ".im",  ".bmp", ".dds", ".dib", ".icb", ".pbm",
                                     ".pfm", ".pgm", ".pnm", ".ppm", ".psd", ".rgb", ".sgi",
                                     ".tga", ".tif", ".vda", ".vst", ".rgba", ".tiff"};
    return s;
}

const plx_const::ExtSet& _PERCEPTUAL_EXTS() {
    static const plx_const::ExtSet s =
        plx_const::IMAGE_EXTS() | plx_const::RAW_EXTS() | plx_const::NO_DECODER_EXTS();
    return s;
}

// ---- Rate window -------------------------------------------------------------

double RateWindow::sample(double now, std::int64_t handled) {
    samples_.emplace_back(now, handled);
    while (samples_.size() > 2 && now - samples_.front().first > SPAN_S) samples_.pop_front();
    if (samples_.size() < 2) return 0.0;
    const auto& [t0, n0] = samples_.front();
    const auto& [t1, n1] = samples_.back();
    if (t1 - t0 <= MIN_SPREAD_S) return 0.0;
    if (n1 - n0 < MIN_FILES && t1 - t0 < PROOF_S) return 0.0;
    const double rate = double(n1 - n0) / (t1 - t0);
    return rate > 0.0 ? rate : 0.0;
}

// ---- Statistics ----------------------------------------------------------------

namespace {

// The lower-case extension with its dot of a path or a member key's member.
QString lower_ext(const FoundFile& f) {
    qsizetype from = f.path.lastIndexOf(u'/') + 1;
    if (f.member) {
        const auto [archive, member] = plx_const::split_key(f.path);
        if (member) from = std::max(from, archive.size() + 1);
    }
    const qsizetype dot = f.path.lastIndexOf(u'.');
    if (dot < from) return {};
    return f.path.sliced(dot).toLower();
}

QString root_key(const QString& root) {
    QString key = plx_const::normpath_key(root);
    while (key.size() > 1 && key.endsWith(u'/')) key.chop(1);
    return key;
}

}  // namespace

ScanStats build_stats(const WalkResult& walk) {
    ScanStats s;
    const QStringList& kinds = plx_const::SCAN_KINDS();
    for (const QString& k : kinds) {
        s.n_by_kind.emplace_back(k, 0);
        s.b_by_kind.emplace_back(k, 0);
    }
    s.roots = walk.roots;
    s.hard_links = walk.hard_links;

    // Roots by key, longest first, so that a file counts for the innermost.
    struct Root {
        QString key;
        std::size_t index;
    };
    std::vector<Root> roots;
    for (const QString& r : walk.roots) {
        s.n_by_root.emplace_back(r, 0);
        s.b_by_root.emplace_back(r, 0);
        roots.push_back(Root{root_key(r), roots.size()});
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Root& a, const Root& b) { return a.key.size() > b.key.size(); });

    const qsizetype videos_at = kinds.indexOf(QStringLiteral("videos"));
    QString ext_memo;
    qsizetype kind_memo = -1;
    bool first = true;
    for (const FoundFile& f : walk.files) {
        ++s.files;
        s.bytes += f.size;
        if (first || f.size < s.smallest) s.smallest = f.size;
        if (first || f.size > s.largest) s.largest = f.size;
        first = false;

        const QString ext = lower_ext(f);
        if (kind_memo < 0 || ext != ext_memo) {
            ext_memo = ext;
            kind_memo = kinds.indexOf(plx_const::scan_kind(ext));
            if (kind_memo < 0) kind_memo = kinds.size() - 1;
        }
        ++s.n_by_kind[std::size_t(kind_memo)].second;
        s.b_by_kind[std::size_t(kind_memo)].second += f.size;
        if (kind_memo == videos_at) ++s.videos;

        if (roots.empty()) continue;
        const QString key = plx_const::normpath_key(f.path);
        for (const Root& r : roots) {
            if (!key.startsWith(r.key)) continue;
            // A member of an archive root follows its archive's path with ">".
            const bool fits = key.size() == r.key.size() || key[r.key.size()] == u'/' ||
                              (r.key.endsWith(u'/') && key.size() > r.key.size()) ||
                              (f.member && key[r.key.size()] == u'>');
            if (!fits) continue;
            ++s.n_by_root[r.index].second;
            s.b_by_root[r.index].second += f.size;
            break;
        }
    }
    return s;
}

// ---- Pixel floor -----------------------------------------------------------------

plx_models::PhotoList ScanWorker::_drop_small_images(plx_models::PhotoList infos) {
    const std::int64_t floor = config_.min_pixels;
    if (floor <= 0) return infos;
    const auto small = [floor](const plx_models::PhotoPtr& p) {
        return p->width > 0 && p->height > 0 && p->resolution() < floor;
    };
    const auto kept_end = std::remove_if(infos.begin(), infos.end(), small);
    const auto dropped = std::int64_t(infos.end() - kept_end);
    infos.erase(kept_end, infos.end());
    if (dropped > 0) {
        PLX_INFO("[scan] pixel floor left out %1 image(s) under %2 px2", dropped, floor);
        emit status(plx_i18n::tr_n("w_px_dropped", dropped, {{"n", plx_i18n::group_num(dropped)}}));
    }
    return infos;
}

// ---- A file analysis gave nothing for -----------------------------------------------

void ScanWorker::_note_pool_none(const QString& path) {
    if (path.isEmpty()) return;
    // A member has no file of its own: its archive answers for it.
    QString file = path;
    if (plx_const::is_member_key(path)) file = plx_const::split_key(path).first;
    const QByteArray native = QFile::encodeName(file);
    // Non-blocking, so that a named pipe put in a file's place cannot hold
    // the scan.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        _note_os_failure(path, plx_platform::last_os_error());
        return;
    }
    char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    const plx_platform::OsError error = got < 0 ? plx_platform::last_os_error() : plx_platform::OsError{};
    ::close(fd);
    if (got < 0) _note_os_failure(path, error);
    else _note_failure(path, QStringLiteral("broken"));
}

// ---- Naming failures ------------------------------------------------------------------

QString current_error_kind() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) return QStringLiteral("unknown");
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                std::free);
    QString text = QString::fromUtf8(status == 0 && name ? name.get() : type->name());
    // The bare class name: namespaces change with refactoring, the kind does not.
    const qsizetype cut = text.lastIndexOf(QLatin1String("::"));
    if (cut >= 0 && !text.contains(u'<')) text = text.sliced(cut + 2);
    return text;
}

QString failure_text(const QString& kind, const QString& message) {
    return message.isEmpty() ? kind : kind + QStringLiteral(": ") + message;
}

}  // namespace plx_workers

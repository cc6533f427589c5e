/*
 * Builds made-up duplicate sets from one seeded random generator. A pool of dated folder paths is
 * drawn first; then each set draws the traits its members share, such as picture size, name stem,
 * hashes and camera, and each member becomes an exact copy of those or a shrunken variation on
 * them. Every draw takes from the same generator in turn, so adding, removing or moving one
 * changes all the data after it.
 */
#include "synthetic_results.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace plx_bench {
namespace {

using plx_models::Hash;
using plx_models::HashList;
using plx_models::PhotoFields;
using plx_models::PhotoList;
using plx_models::PhotoSet;
using plx_models::SetPtr;

struct Size2 {
    int w, h;
};

// Sizes of camera and phone pictures, and the sizes copies are shrunk to.
constexpr std::array<Size2, 8> CAMERA = {{{6000, 4000}, {5472, 3648}, {4032, 3024}, {4608, 3456},
                                          {3264, 2448}, {4000, 3000}, {7952, 5304}, {3000, 4000}}};
constexpr std::array<int, 4> SHRUNK_LONG_SIDE = {2048, 1920, 1600, 1024};

// Draws each folder independently, so the same path can occur twice. The year is drawn before the
// chain because one arg() call fills both %2 markers, giving for example 2014/2014-03-07 Zoo under
// a root.
QStringList make_folders(std::mt19937_64& rng, int count) {
    static const char* const roots[] = {"/home/ana/Pictures", "/home/ana/Pictures/Phone",
                                        "/media/ana/Backup/Photos", "/home/ana/Downloads",
                                        "/home/ana/Desktop/sorted", "/mnt/nas/family/photos"};
    static const char* const events[] = {"Holiday", "Birthday", "Garden", "Wedding", "Hike", "Beach",
                                         "Christmas", "Zoo", "Concert", "School trip", "Harbour",
                                         "Snow", "Museum", "Market", "Picnic", "Café Müller"};
    QStringList out;
    out.reserve(count);
    // Days stop at 28 so that the date exists in every month.
    std::uniform_int_distribution<int> root(0, int(std::size(roots)) - 1), event(0, int(std::size(events)) - 1),
        year(2008, 2024), month(1, 12), day(1, 28);
    for (int i = 0; i < count; ++i) {
        const int y = year(rng);
        out << QStringLiteral("%1/%2/%2-%3-%4 %5")
                   .arg(QString::fromUtf8(roots[root(rng)]))
                   .arg(y)
                   .arg(month(rng), 2, 10, QLatin1Char('0'))
                   .arg(day(rng), 2, 10, QLatin1Char('0'))
                   .arg(QString::fromUtf8(events[event(rng)]));
    }
    return out;
}

// Flips `bits` random bits of a 64-bit hash.
Hash nudge(Hash h, int bits, std::mt19937_64& rng) {
    // A bit position can come up twice and flip back, so the result differs in at most `bits`
    // places, sometimes in fewer.
    for (int i = 0; i < bits; ++i) h ^= Hash(1) << (rng() % 64);
    return h;
}

}  // namespace

SyntheticResults synthetic_results(const SyntheticResultsOptions& options) {
    std::mt19937_64 rng(options.seed);
    // At least one folder is made, since pick_folder needs a range that is not empty.
    const QStringList folders = make_folders(rng, std::max(1, options.folders));
    std::uniform_int_distribution<int> pick_folder(0, int(folders.size()) - 1);
    // Pairs dominate real results; larger sets thin out quickly.
    const int span = std::max(0, options.max_members - options.min_members);
    std::vector<double> weights;
    // The weights are relative and need not add up to 100. For 2 to 6 members they are 70, 18.75,
    // 9.375, 6.25 and about 4.7, so some 64% of sets get no extra member. If max_members is below
    // min_members, only k = 0 remains and every set has min_members.
    for (int k = 0; k <= span; ++k) weights.push_back(k == 0 ? 70.0 : 30.0 / (k * 1.6));
    std::discrete_distribution<int> extra(weights.begin(), weights.end());
    std::uniform_int_distribution<int> camera(0, int(CAMERA.size()) - 1), shrink(0, int(SHRUNK_LONG_SIDE.size()) - 1),
        number(1, 9999);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    static const char* const suffixes[] = {"", " (1)", " (2)", "-edited", "_copy", "-1"};
    static const char* const prefixes[] = {"IMG_", "DSC", "PXL_2019", "P10", "DSCF"};

    auto sets = std::make_shared<std::vector<SetPtr>>();
    sets->reserve(options.sets);
    std::size_t records = 0;
    PhotoList members;
    for (std::size_t s = 0; s < options.sets; ++s) {
        const int n = options.min_members + extra(rng);
        const Size2 full = CAMERA[std::size_t(camera(rng))];
        const QString stem = QString::fromUtf8(prefixes[rng() % std::size(prefixes)]) +
                             QStringLiteral("%1").arg(number(rng), 4, 10, QLatin1Char('0'));
        const std::int64_t full_bytes = 1'500'000 + std::int64_t(unit(rng) * 11'000'000);
        const double taken = 1.2e9 + unit(rng) * 5.0e8;
        const Hash phash = rng(), dhash = rng();
        const double sharp = 40.0 + unit(rng) * 700.0;
        const double exposure = std::round((20.0 + unit(rng) * 70.0) * 10.0) / 10.0;
        const QString cam = rng() % 4 == 0 ? QString() : QStringLiteral("Canon EOS %1D").arg(5 + int(rng() % 90));
        members.clear();
        for (int m = 0; m < n; ++m) {
            PhotoFields f;
            // The first member is always exact, so each set holds at least one full-size picture
            // with the unchanged hashes; each later one is exact with a chance of 0.55.
            const bool exact = m == 0 || unit(rng) < 0.55;
            const QString suffix = m == 0 ? QString() : QString::fromUtf8(suffixes[rng() % std::size(suffixes)]);
            const QString ext = exact || rng() % 2 ? QStringLiteral(".JPG") : QStringLiteral(".jpg");
            f.path = folders[pick_folder(rng)] + QLatin1Char('/') + stem + suffix + ext;
            if (exact) {
                f.width = full.w;
                f.height = full.h;
                f.size = full_bytes;
                f.phash_ints = HashList{phash};
                f.dhash_ints = HashList{dhash};
                f.sharpness = sharp;
                f.exposure = exposure;
            } else {
                const int side = SHRUNK_LONG_SIDE[std::size_t(shrink(rng))];
                // Scaling by the longer side treats portrait and landscape alike: 4000x3000 with
                // side 1600 gives 0.4, so 1600x1200.
                const double scale = double(side) / std::max(full.w, full.h);
                f.width = std::max(1, int(full.w * scale));
                f.height = std::max(1, int(full.h * scale));
                // Bytes follow the pixel count, hence scale squared, varied by 0.7 to 1.3:
                // 5,000,000 at scale 0.4 gives 560,000 to 1,040,000. The lower bound takes effect
                // for small originals shrunk hard.
                f.size = std::max<std::int64_t>(40'000, std::int64_t(full_bytes * scale * scale * (0.7 + unit(rng) * 0.6)));
                f.phash_ints = HashList{nudge(phash, int(rng() % 4), rng)};
                f.dhash_ints = HashList{nudge(dhash, int(rng() % 5), rng)};
                // The factor runs from 0.5 to 1.1, so a shrunken copy can score sharper than the
                // exact one.
                f.sharpness = sharp * (0.5 + unit(rng) * 0.6);
                f.exposure = std::clamp(std::round((exposure + (unit(rng) - 0.5) * 6.0) * 10.0) / 10.0, 0.0, 100.0);
            }
            // Times are drawn per member, so even exact copies differ in them; created never falls
            // after mtime.
            f.mtime = taken + unit(rng) * 3.0e7;
            f.created = f.mtime - unit(rng) * 1.0e5;
            f.camera = cam;
            members.push_back(plx_models::make_photo(std::move(f)));
        }
        records += members.size();
        sets->push_back(std::make_shared<const PhotoSet>(PhotoSet::plain(members)));
    }
    // The folder figure is the length of the drawn list, repeats and unused entries included.
    return {std::move(sets), records, std::size_t(folders.size())};
}

}  // namespace plx_bench

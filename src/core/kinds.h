#pragma once
// File kinds by extension, the scan kinds, and the folder and file names that
// scans treat specially. Extensions are lower-case with their dot; callers
// lower-case a file's extension before looking it up.

#include "core/capabilities.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace plx_const {

// An immutable set of extensions (or names): sorted, so listing it is
// deterministic, with a binary-search lookup.
class ExtSet {
public:
    ExtSet() = default;
    ExtSet(std::initializer_list<const char*> items);
    explicit ExtSet(QStringList items);
    bool contains(const QString& ext) const;
    // Whether the extension of `path` (as lower_ext finds it) is here, with
    // no text made: for checks over many paths.
    bool contains_ext_of(QStringView path) const;
    qsizetype size() const { return items_.size(); }
    const QStringList& items() const { return items_; }
    ExtSet operator|(const ExtSet& other) const;
    ExtSet without(const ExtSet& other) const;
    friend bool operator==(const ExtSet&, const ExtSet&) = default;

private:
    QStringList items_;   // sorted, unique
};

// The image extension sets as composed from a set of flags.
struct ImageExtSets {
    ExtSet image;        // IMAGE_EXTS: decodable by pixels
    ExtSet exact_only;   // EXACT_IMAGE_EXTS: compared by bytes only
    ExtSet no_decoder;   // NO_DECODER_EXTS: known formats without a decoder here
};
ImageExtSets compose_image_sets(const Capabilities& caps);

// The 63 base image extensions before any decoder is considered.
const ExtSet& base_image_exts();

// The extensions whose set depends on the image decoders found at run time
// (.heic, .heif, .avif, .jxl, .j2k, .jp2, .jpx): each is an image or an
// exact-only image, never anything else.
const ExtSet& PROBED_IMAGE_EXTS();
// The sets as far as they are known without asking the image decoders
// (fixed_capabilities()): no extension of PROBED_IMAGE_EXTS is in any of them.
ImageExtSets image_sets_before_probe();

// Whether `ext` is in IMAGE_EXTS(), asking the image decoders only for an
// extension they decide.
bool in_image_exts(const QString& ext);

// This process's sets (composed once from capabilities(), which asks the
// image decoders).
const ExtSet& IMAGE_EXTS();
const ExtSet& EXACT_IMAGE_EXTS();
const ExtSet& NO_DECODER_EXTS();
const ExtSet& RAW_EXTS();
const ExtSet& VIDEO_EXTS();
const ExtSet& AUDIO_EXTS();
const ExtSet& LOSSLESS_AUDIO_EXTS();
const ExtSet& DOC_EXTS();
const ExtSet& DOC_TEXT_EXTS();
const ExtSet& NON_MEDIA_EXTS();   // audio ∪ documents ∪ exact-only images
const ExtSet& KNOWN_EXTS();       // every extension the program knows by kind (asks no decoder)

// "photos", "videos", "audio", "documents", "other": counters and reports
// per kind use this order.
const QStringList& SCAN_KINDS();

// The kind of a lower-case extension with its dot ("other" for anything
// unknown, the empty extension included). A single lookup after first use.
QString scan_kind(const QString& ext);
// How many extensions a kind has; 0 for "other" or an unknown kind.
int scan_kind_count(const QString& kind);
// Builds the extension → kind map afresh; returns its size. Every thread's
// next scan_kind uses the new map.
qsizetype rebuild_kind_map();
namespace detail {
// Tests only: the map scan_kind on this thread would use now.
const void* kind_map_in_use();
}  // namespace detail

// Lower-case names: folders scans never enter, litter files offered for
// cleanup, and extensions of unfinished downloads (in their order).
const ExtSet& SKIP_DIR_NAMES();
const ExtSet& JUNK_FILE_NAMES();
const QStringList& PARTIAL_EXTS();

// Images of more pixels than this are warned about; more than twice it are
// refused as decompression bombs.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 150'000'000;

// Settings for the image and video libraries that must be in place before
// they are first used: the decoding allocation limit, and OpenCV's
// environment (each variable only when the environment does not hold it).
void apply_library_settings();

}  // namespace plx_const

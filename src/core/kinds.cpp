/*
 * Classifies files by extension, using sorted sets for membership tests and a hash from extension
 * to kind for scanning. The image sets depend on the decoders present: compose_image_sets places
 * each format, and the result for this process is computed once, on first use. Functions that can
 * do without that answer work from fixed_capabilities() and treat the probed formats separately.
 * The hash is built from the sets, shared between threads as an immutable snapshot and swapped
 * whole by a rebuild. Entries are lower case, so callers must fold a name before an exact lookup.
 */
#include "core/kinds.h"

#include "core/path_text.h"

#include <QHash>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace plx_const {

ExtSet::ExtSet(std::initializer_list<const char*> items) {
    for (const char* s : items) items_.append(QString::fromUtf8(s));
    // Both lookups are binary searches, so each constructor must leave the list sorted. Removing
    // duplicates makes size() a count of distinct extensions.
    items_.sort();
    items_.removeDuplicates();
}

ExtSet::ExtSet(QStringList items) : items_(std::move(items)) {
    items_.sort();
    items_.removeDuplicates();
}

// Compares exactly, so ".JPG" misses an entry ".jpg"; contains_ext_of is the lookup that folds
// case.
bool ExtSet::contains(const QString& ext) const {
    return std::binary_search(items_.cbegin(), items_.cend(), ext);
}

bool ExtSet::contains_ext_of(QStringView path) const {
    const QStringView ext = splitext(path).second;
    // Longer than any extension we keep: a plain miss, not worth a buffer.
    constexpr qsizetype LONGEST = 32;
    // The buffer below holds 32 units, so this test must come before the copy loop. A longer
    // extension still gets a correct answer, only through a temporary string.
    if (ext.size() > LONGEST) return contains(ext.toString().toLower());
    char16_t folded[LONGEST];
    bool ascii = true;
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t c = ext[i].unicode();
        if (c >= 0x80) ascii = false;
        folded[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    }
    // Folding by adding 32 works for A to Z only. Other letters need the Unicode rules, under
    // which the Kelvin sign U+212A, for one, lowers to a plain k.
    if (!ascii) return contains(ext.toString().toLower());
    const QStringView key(folded, ext.size());
    // The search calls the comparison with entry and key in either order, hence the generic
    // parameters. It must order strings as sort() did, by UTF-16 unit.
    return std::binary_search(items_.cbegin(), items_.cend(), key,
                              [](const auto& a, const auto& b) { return QStringView(a) < QStringView(b); });
}

ExtSet ExtSet::operator|(const ExtSet& other) const { return ExtSet(items_ + other.items_); }

ExtSet ExtSet::without(const ExtSet& other) const {
    QStringList kept;
    for (const auto& s : items_)
        if (!other.contains(s)) kept.append(s);
    return ExtSet(std::move(kept));
}

// Built on the first call and then shared, like the other sets here; C++ makes the initialization
// of a local static thread-safe. HEIC, HEIF and AVIF are listed as if decodable, and
// compose_image_sets takes them out when they are not.
const ExtSet& base_image_exts() {
    static const ExtSet s{
        ".jpg",  ".jpeg", ".png",  ".bmp",  ".gif",   ".tif",   ".tiff", ".webp", ".heic",
        ".heif", ".jfif", ".ppm",  ".avif", ".ico",   ".tga",   ".dds",  ".psd",  ".pcx",
        ".dib",  ".mpo",  ".qoi",  ".jpe",  ".jpc",   ".j2c",   ".jpf",  ".icb",  ".vda",
        ".vst",  ".rgb",  ".rgba", ".bw",   ".sgi",   ".pgm",   ".pbm",  ".pnm",  ".thm",
        ".hif",  ".heics", ".heifs", ".avifs", ".apng", ".icns", ".cur", ".xbm",  ".xpm",
        ".im",   ".msp",  ".ras",  ".dcx",  ".pfm",   ".fits",  ".fit",  ".blp",  ".gbr",
        ".ftc",  ".ftu",  ".iim",  ".fli",  ".flc",   ".pcd",   ".pxr",  ".emf",  ".wmf"};
    return s;
}

// Puts every extension it handles in either image or exact_only, never both. Without HEIF support,
// ".heic" leaves image and enters exact_only and no_decoder. A missing JXL, EXR or JPEG 2000
// decoder moves its extensions to exact_only but does not add them to no_decoder.
ImageExtSets compose_image_sets(const Capabilities& caps) {
    QStringList image = base_image_exts().items();
    QStringList no_decoder;
    if (!caps.HAS_HEIF) {
        image.removeAll(".heic");
        image.removeAll(".heif");
        no_decoder << ".heic" << ".heif";
    }
    if (!caps.HAS_AVIF) {
        image.removeAll(".avif");
        no_decoder << ".avif";
    }
    QStringList exact{".ai", ".hdp", ".jxr", ".svg", ".wdp", ".svgz"};
    exact += no_decoder;
    (caps.HAS_JXL ? image : exact) << ".jxl";
    (caps.HAS_EXR ? image : exact) << ".exr" << ".hdr";
    (caps.HAS_JP2 ? image : exact) << ".j2k" << ".jp2" << ".jpx";
    // The SVG names start out in exact, so they must be removed there as well as added to image,
    // or they would be in both sets.
    if (caps.HAS_QTSVG) {
        image << ".svg" << ".svgz";
        exact.removeAll(".svg");
        exact.removeAll(".svgz");
    }
    return {ExtSet(image), ExtSet(exact), ExtSet(no_decoder)};
}

// The formats whose place is left open until capabilities() is asked. EXR, HDR and SVG also depend
// on a capability but are not listed, so image_sets_before_probe places them by
// fixed_capabilities() alone; the two sources must agree on them.
const ExtSet& PROBED_IMAGE_EXTS() {
    static const ExtSet s{".heic", ".heif", ".avif", ".jxl", ".j2k", ".jp2", ".jpx"};
    return s;
}

ImageExtSets image_sets_before_probe() {
    const ImageExtSets fixed = compose_image_sets(fixed_capabilities());
    const ExtSet& probed = PROBED_IMAGE_EXTS();
    // The probed formats are removed from all three sets, so the result says nothing about them.
    // no_decoder comes out empty, since it can hold only HEIC, HEIF and AVIF names.
    return {fixed.image.without(probed), fixed.exact_only.without(probed), fixed.no_decoder.without(probed)};
}

bool in_image_exts(const QString& ext) {
    // Only the seven probed extensions need the full image sets. A ".jpg" is answered from the
    // fixed part and does not trigger capabilities().
    if (PROBED_IMAGE_EXTS().contains(ext)) return IMAGE_EXTS().contains(ext);
    static const ExtSet before = image_sets_before_probe().image;
    return before.contains(ext);
}

namespace {

const ImageExtSets& image_sets() {
    // capabilities() is read once, on the first call, and the sets stay as they are until the
    // process ends.
    static const ImageExtSets s = compose_image_sets(capabilities());
    return s;
}

}  // namespace

const ExtSet& IMAGE_EXTS() { return image_sets().image; }
const ExtSet& EXACT_IMAGE_EXTS() { return image_sets().exact_only; }
const ExtSet& NO_DECODER_EXTS() { return image_sets().no_decoder; }

const ExtSet& RAW_EXTS() {
    static const ExtSet s{".cr2", ".cr3", ".nef", ".arw", ".dng", ".raf", ".rw2", ".orf", ".pef",
                          ".srw", ".sr2", ".x3f", ".3fr", ".raw", ".kdc", ".dcr", ".mrw", ".mef",
                          ".nrw", ".rwl", ".erf", ".iiq", ".mos", ".srf", ".fff", ".cap", ".dcs",
                          ".rwz", ".crw", ".arq", ".sti", ".mdc", ".k25", ".kc2"};
    return s;
}

const ExtSet& VIDEO_EXTS() {
    static const ExtSet s{".mp4", ".mov",  ".avi", ".mkv",  ".m4v", ".wmv",  ".flv", ".webm",
                          ".mpg", ".mpeg", ".3gp", ".mts",  ".m2ts", ".ts",  ".vob", ".asf",
                          ".rm",  ".rmvb", ".mxf", ".ogv",  ".3g2", ".divx", ".f4v", ".m2v",
                          ".qt",  ".mpe",  ".m2p", ".mpv",  ".sec", ".lrv",  ".mod", ".wtv",
                          ".dv",  ".mjpg", ".dav", ".insv", ".ogm"};
    return s;
}

const ExtSet& AUDIO_EXTS() {
    static const ExtSet s{".mp3", ".flac", ".m4a", ".aac", ".ogg", ".oga",  ".opus", ".wav",
                          ".wma", ".aiff", ".aif", ".alac", ".ape", ".wv",  ".mka",  ".m4b",
                          ".mp2", ".ac3",  ".dts", ".amr",  ".mpc", ".dsf", ".dff",  ".tta",
                          ".ra",  ".au",   ".caf", ".mid",  ".midi", ".w64", ".voc", ".m4p",
                          ".aifc", ".gsm", ".snd", ".mp1",  ".m4r", ".spx"};
    return s;
}

// Each entry is also in AUDIO_EXTS. An addition here must go there too, or scan_kind will not
// report it as audio.
const ExtSet& LOSSLESS_AUDIO_EXTS() {
    static const ExtSet s{".au", ".wv", ".aif", ".ape", ".dff", ".dsf",
                          ".tta", ".w64", ".wav", ".aiff", ".alac", ".flac"};
    return s;
}

// ".tsx" is here but ".ts" is not, because VIDEO_EXTS has it. The kind map inserts documents last,
// so adding ".ts" here would turn those videos into documents.
const ExtSet& DOC_EXTS() {
    static const ExtSet s{
        // Office and page formats
        ".pdf", ".ps", ".eps", ".xps", ".oxps", ".djvu", ".doc", ".docx", ".docm", ".dot", ".dotx",
        ".odt", ".ott", ".fodt", ".rtf", ".wpd", ".wps", ".abw", ".hwp", ".pages", ".sxw", ".xls",
        ".xlsx", ".xlsm", ".xlsb", ".xlt", ".xltx", ".ods", ".ots", ".fods", ".numbers", ".csv",
        ".tsv", ".ppt", ".pptx", ".pptm", ".pps", ".ppsx", ".pot", ".potx", ".odp", ".otp",
        ".fodp", ".key",
        // Text
        ".txt", ".text", ".md", ".markdown", ".rst", ".tex", ".log", ".json", ".xml", ".yaml",
        ".yml", ".ini", ".cfg", ".conf", ".html", ".htm", ".xhtml", ".org",
        // Other documents and e-books
        ".one", ".epub", ".mobi", ".azw", ".azw3", ".fb2", ".lit", ".prc", ".cbz", ".cbr", ".odg",
        ".odf", ".odb", ".mdb", ".accdb", ".chm", ".mht", ".mhtml", ".wri", ".sdw", ".pub", ".vsd",
        ".vsdx", ".vsdm", ".mpp", ".dotm", ".xlam", ".xltm", ".ppam", ".potm", ".ppsm",
        // Source code and developer files
        ".py", ".pyw", ".ipynb", ".js", ".jsx", ".mjs", ".cjs", ".tsx", ".java", ".kt", ".kts",
        ".swift", ".c", ".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".cs", ".vb", ".fs", ".go",
        ".rb", ".php", ".rs", ".scala", ".groovy", ".dart", ".lua", ".pl", ".pm", ".r", ".jl", ".m",
        ".sh", ".bash", ".zsh", ".bat", ".cmd", ".ps1", ".psm1", ".sql", ".css", ".scss", ".sass",
        ".less", ".vue", ".svelte", ".coffee", ".asm", ".s", ".clj", ".ex", ".exs", ".erl", ".hs",
        ".ml", ".nim", ".zig", ".toml", ".env", ".properties", ".lock", ".gradle", ".dockerfile",
        ".bib",
        // Mail, contacts and calendars
        ".eml", ".mbox", ".vcf", ".ics",
        // More text and source formats
        ".jsonl", ".ndjson", ".adoc", ".asciidoc", ".tf", ".hcl", ".proto", ".graphql", ".cmake",
        ".mk", ".pas", ".f90", ".for", ".v", ".sv", ".vhd", ".cu", ".el", ".scm", ".tcl", ".hxx",
        ".inc", ".d", ".razor", ".cshtml"};
    return s;
}

// A subset of DOC_EXTS: text, mail and some source formats plus PDF and the newer office formats,
// but not ".doc" or ".xls".
const ExtSet& DOC_TEXT_EXTS() {
    static const ExtSet first{".md", ".cfg", ".csv", ".htm", ".ini", ".log", ".odp", ".ods",
                              ".odt", ".org", ".pdf", ".rst", ".rtf", ".tex", ".tsv", ".txt",
                              ".xml", ".yml", ".conf", ".docx", ".epub", ".html", ".json",
                              ".pptx", ".text", ".xlsx", ".yaml", ".xhtml", ".markdown"};
    // Text formats added later to near-duplicate document matching.
    static const ExtSet added{".d", ".v", ".cu", ".el", ".mk", ".sv", ".tf", ".eml", ".f90",
                              ".for", ".hcl", ".hxx", ".ics", ".inc", ".pas", ".scm", ".tcl",
                              ".vcf", ".vhd", ".adoc", ".mbox", ".cmake", ".jsonl", ".proto",
                              ".razor", ".cshtml", ".ndjson", ".graphql", ".asciidoc"};
    static const ExtSet s = first | added;
    return s;
}

const ExtSet& NON_MEDIA_EXTS() {
    // Depends on the decoders through EXACT_IMAGE_EXTS: without HEIF support, ".heic" counts as
    // non-media here.
    static const ExtSet s = AUDIO_EXTS() | DOC_EXTS() | EXACT_IMAGE_EXTS();
    return s;
}

const ExtSet& KNOWN_EXTS() {
    // Whatever the decoders, an image extension is an image or an exact-only
    // image: the union is the same without asking them.
    static const ExtSet s = [] {
        const ImageExtSets before = image_sets_before_probe();
        // The probed extensions were taken out of both sets above, so they are added back here;
        // without that, ".heic" would be unknown.
        return before.image | before.exact_only | PROBED_IMAGE_EXTS() | RAW_EXTS() | VIDEO_EXTS() |
               AUDIO_EXTS() | DOC_EXTS();
    }();
    return s;
}

// The first four names must match those in scan_kind_exts. "other" has no extension list: it is
// what scan_kind returns for a miss.
const QStringList& SCAN_KINDS() {
    static const QStringList s{"photos", "videos", "audio", "documents", "other"};
    return s;
}

namespace {

// The extensions of each of the first four kinds, in kind order.
std::vector<std::pair<QString, ExtSet>> scan_kind_exts() {
    // Photos include the exact-only images, so ".svg" and ".ai" are photos whether or not they can
    // be decoded, although NON_MEDIA_EXTS may contain them too.
    return {{"photos", IMAGE_EXTS() | RAW_EXTS() | EXACT_IMAGE_EXTS()},
            {"videos", VIDEO_EXTS()},
            {"audio", AUDIO_EXTS()},
            {"documents", DOC_EXTS()}};
}

using KindHash = QHash<QString, QString>;

// The lock guards map, while generation may be read without it. A published hash is never
// modified, so readers can use it after the lock is released.
struct KindMap {
    std::mutex lock;
    std::shared_ptr<const KindHash> map;   // replaced whole, read as a snapshot
    // Bumped by each rebuild, so every thread's snapshot notices it.
    std::atomic<std::uint64_t> generation{0};
};

KindMap& kind_map() {
    static KindMap m;
    return m;
}

std::shared_ptr<const KindHash> build_kind_map() {
    auto map = std::make_shared<KindHash>();
    // insert() replaces an earlier entry, so an extension listed under two kinds would end up with
    // the later one.
    for (const auto& [kind, exts] : scan_kind_exts())
        for (const auto& ext : exts.items()) map->insert(ext, kind);
    return map;
}

// This thread's snapshot of the map, taken again only after a rebuild: the
// walk calls scan_kind once per file, and a lock per call would be its cost.
const KindHash& kind_map_here() {
    thread_local std::shared_ptr<const KindHash> snapshot;
    thread_local std::uint64_t seen = 0;
    auto& km = kind_map();
    // The usual call costs one atomic load. The null test covers a thread's first call, when seen
    // and generation may both be 0.
    if (!snapshot || seen != km.generation.load(std::memory_order_acquire)) {
        std::lock_guard guard(km.lock);
        // The first caller builds the map while holding the lock. The mutex is not recursive, so
        // nothing reached from build_kind_map may call scan_kind.
        if (!km.map) km.map = build_kind_map();
        snapshot = km.map;
        // Relaxed order is enough, because generation changes only under this same lock; the
        // number and the snapshot therefore belong together.
        seen = km.generation.load(std::memory_order_relaxed);
    }
    // The thread's shared_ptr keeps this map alive after a rebuild, so the reference holds until
    // the same thread calls again and refreshes its snapshot.
    return *snapshot;
}

}  // namespace

qsizetype rebuild_kind_map() {
    // Built before the lock is taken, so other threads can go on classifying meanwhile.
    auto fresh = build_kind_map();
    const qsizetype size = fresh->size();
    auto& km = kind_map();
    std::lock_guard guard(km.lock);
    km.map = std::move(fresh);
    // With the count going from 0 to 1, a thread that has seen 0 takes the new map on its next
    // call. Returned is the number of extensions mapped.
    km.generation.fetch_add(1, std::memory_order_release);
    return size;
}

// The extension must already be lower case; an empty or unlisted one gives "other".
QString scan_kind(const QString& ext) { return kind_map_here().value(ext, QStringLiteral("other")); }

namespace detail {
const void* kind_map_in_use() { return &kind_map_here(); }
}  // namespace detail

// Counts distinct extensions, since the unions drop duplicates. "other" and unknown names give 0.
// The list of sets is put together anew on each call, so this is not meant for a per-file loop.
int scan_kind_count(const QString& kind) {
    for (const auto& [name, exts] : scan_kind_exts())
        if (name == kind) return int(exts.size());
    return 0;
}

// Whole directory names rather than extensions, in lower case: fold the name and use contains(),
// not contains_ext_of().
const ExtSet& SKIP_DIR_NAMES() {
    static const ExtSet s{"winsxs", "appdata", "windows", "msocache", "recovery", "__pycache__",
                          "programdata", "node_modules", "vantrel_backups", "vantrel_quarantine",
                          ".git", ".svn", "$recycle.bin", "$windows.~bt", "$windows.~ws",
                          "program files", "program files (x86)", "system volume information",
                          ".plovex_thumbs"};
    return s;
}

// Whole file names, again lower case, so "Thumbs.db" must be folded before the lookup.
const ExtSet& JUNK_FILE_NAMES() {
    static const ExtSet s{".ds_store", "thumbs.db", ".localized", "folder.htt", "picasa.ini",
                          "._.ds_store", ".picasa.ini", "desktop.ini", "digikam3.db",
                          "digikam4.db", "ehthumbs.db", "zbthumbnail.info", "ehthumbs_vista.db",
                          "picasaoriginals.ini"};
    return s;
}

const QStringList& PARTIAL_EXTS() {
    static const QStringList s{".part", ".partial", ".crdownload", ".download", ".!ut", ".tmp", ".temp"};
    return s;
}

void apply_library_settings() {
    // Qt refuses images over its allocation limit (128 MB decoded by default);
    // allow the refusal threshold of twice the pixel limit at 4 bytes a pixel,
    // the decoders check the pixel limit themselves.
    QImageReader::setAllocationLimit(int(2 * MAX_IMAGE_PIXELS * 4 / (1024 * 1024)) + 1);
    // A value already in the environment wins, here and below. qputenv changes the whole process,
    // and child processes started later inherit it.
    if (!qEnvironmentVariableIsSet("OPENCV_IO_ENABLE_OPENEXR")) qputenv("OPENCV_IO_ENABLE_OPENEXR", "1");
    if (!qEnvironmentVariableIsSet("OPENCV_LOG_LEVEL")) qputenv("OPENCV_LOG_LEVEL", "ERROR");
    // OpenCV reads its pixel limit once, when it is loaded: this reaches the
    // worker processes started from here; this process checks EXR and HDR
    // headers itself.
    if (!qEnvironmentVariableIsSet("OPENCV_IO_MAX_IMAGE_PIXELS"))
        qputenv("OPENCV_IO_MAX_IMAGE_PIXELS", QByteArray::number(MAX_IMAGE_PIXELS));
}

}  // namespace plx_const

#pragma once
// Which optional decoding libraries this build has, and whether they load.
//
// Flags are fixed once per process (computed on first use, thread-safe).
// "Found" flags say the library is linked into this build and cost nothing to
// read; the library itself is exercised only by verify_capabilities(), at
// most once per process and never at start-up unless a caller asks.
//
// Four flags (HEIF, AVIF, JPEG XL, JPEG 2000) are decided by asking the image
// decoders, which loads them: capabilities() does that on its first call.
// fixed_capabilities() answers every other flag without loading anything, for
// the work that decodes nothing (the command line's exact scan).

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace plx_const {

// Every flag by its documented name. The values are fixed for the process.
struct Capabilities {
    bool HAS_OPENCV = false;
    bool HAS_LIBRAW = false;
    bool HAS_PROCSTATS = false;
    bool HAS_TAGS = false;
    bool HAS_SNDFILE = false;
    bool HAS_PDFIUM = false;     // served by poppler in this build
    bool HAS_DOCX = false;
    bool HAS_XLSX = false;
    bool HAS_FSNOTIFY = false;
    bool HAS_ARRAYS = false;
    bool HAS_TRASH = false;
    bool HAS_EXR = false;        // HAS_OPENCV and HAS_ARRAYS
    bool HAS_HEIF = false;
    bool HAS_AVIF = false;
    bool HAS_JXL = false;
    bool HAS_JP2 = false;
    bool HAS_QTSVG = false;
    bool HAS_SQLCIPHER = false;

    // The value of a flag by name; false for an unknown name.
    bool flag(const QString& name) const;
};

// This process's flags. The first call asks the image decoders (loads them).
const Capabilities& capabilities();
// The same flags but for the four that need the image decoders, which read
// false here; nothing is loaded.
const Capabilities& fixed_capabilities();
// Whether capabilities() has asked the image decoders in this process.
bool image_decoders_probed();
// The flags that fixed_capabilities() cannot tell, in table order.
const QStringList& probed_flags();

// Why this process cannot use the decoding libraries (the program loads them
// as a module on first use): empty while it can, or before anything needed
// them. Any thread.
QString decoders_unavailable();
// Every such reason begins with this.
inline constexpr char DECODERS_UNAVAILABLE_PREFIX[] = "the decoder module ";
// Records the reason and tells it once per process, whoever finds it first
// (the program's loader, or a command-line run hearing it from a pool
// worker): an ERROR line in the log and one "error: " line on standard error.
void report_decoders_unavailable(const QString& why);

// The verifiable flags, in table order.
const QStringList& verifiable_flags();

// Exercises the libraries behind the named verifiable flags (all of them when
// `flags` is empty) and returns the failure text of each that did not load:
// "library: kind of failure: message". Unknown and non-verifiable names are
// ignored; a flag that is false reports nothing and loads nothing; each
// library is exercised at most once per process. Thread-safe.
std::map<QString, QString> verify_capabilities(const QStringList& flags = {});

// The failures found so far (flag → text) and the flags already checked.
std::map<QString, QString> missing_caps();
QStringList caps_checked();

// What loading a library means is known to the module that wraps it; it
// registers a check here at start-up (cheap: nothing is loaded until a caller
// verifies). The check returns nothing on success, else "kind: message";
// throwing counts as a failure too.
struct CapabilityCheck {
    QString library;                                   // "OpenCV", "LibRaw", …
    std::function<std::optional<QString>()> load;
};
void register_capability_check(const QString& flag, CapabilityCheck check);

namespace detail {
// Builds the flag values from what this build links; `image_formats` are the
// lower-case format names the image decoding library registers.
Capabilities detect_capabilities(const QStringList& image_formats, bool heif_decodes_hevc,
                                 bool heif_decodes_av1);
// Tests only: forget the verification memo and registered checks.
void reset_verification_for_tests();
// Whether libheif decodes HEVC and AV1 images (the decoder module's side).
struct HeifDecoders {
    bool hevc = false;
    bool av1 = false;
};
HeifDecoders heif_decoders();
}  // namespace detail

}  // namespace plx_const

#pragma once

#include <QString>

#include <optional>

namespace plx_media {

// Registers, for each optional library this build links, the check that
// verify_capabilities() runs the first time a caller needs it. Cheap: no
// library is exercised here. Call at start-up, in every process; calling
// again replaces the checks with the same ones.
void register_capability_checks();

namespace detail {
enum class DecoderLibrary { OpenCV, LibRaw, TagLib, Poppler };
// Exercises the library: nothing when it works, else "kind: message".
std::optional<QString> decoder_library_failure(DecoderLibrary library);
}  // namespace detail

}  // namespace plx_media

// libheif's answer for the capability flags: one of the files the program
// reaches through its decoder module (capabilities.h).

#include "core/capabilities.h"

#include <libheif/heif.h>

namespace plx_const::detail {

HeifDecoders heif_decoders() {
    return {heif_have_decoder_for_format(heif_compression_HEVC) != 0,
            heif_have_decoder_for_format(heif_compression_AV1) != 0};
}

}  // namespace plx_const::detail

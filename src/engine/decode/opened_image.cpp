#include "engine/decode/opened_image.h"

#include "engine/decode/image_open.h"

namespace plx_hashing {

// One opener for every caller: the image type of image_open.h is an
// OpenedImage, reduced decodes included.
OpenResult open_image(const QString& path) {
    PilResult opened = open_pil_image(path);
    if (auto* error = std::get_if<ImageError>(&opened)) return std::move(*error);
    return std::unique_ptr<OpenedImage>(std::get<std::unique_ptr<PilImage>>(std::move(opened)));
}

}  // namespace plx_hashing

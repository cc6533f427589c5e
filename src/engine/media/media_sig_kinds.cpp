/*
 * Registers each signature kind from a fixed list; a new kind constant must be added there too.
 */
#include "engine/media/media_sig_kinds.h"

#include "core/file_identity.h"

namespace plx_media {

void register_media_sig_kinds() {
    for (const char* kind : {AUDIO_FP_KIND, DOC_SIG_KIND, GPS_KIND, EXIF_TIME_KIND, ORB_VERDICT_PREFIX, EXACT_SIG_KIND})
        plx_const::register_media_sig_kind(QString::fromLatin1(kind));
}

}  // namespace plx_media

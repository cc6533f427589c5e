// The decoder module's table (decoder_table.h): built into
// plovex-decoders.so only, beside the decoding code it points into.

#include "app/decoder_table.h"

#include "engine/analysis/pool_worker_init.h"
#include "engine/decode/exr_hdr_image.h"
#include "engine/decode/video_frame.h"
#include "engine/deep/cnn_embedding.h"
#include "engine/documents/document_text.h"
#include "engine/orb/orb_verify.h"
#include "ui/services/thumb_cache.h"
#include "ui/services/thumb_detail.h"

extern "C" __attribute__((visibility("default"))) const plovex::DecoderTable* plovex_decoder_table() {
    // Each entry binds to the module's own function (the module is linked
    // with -Bsymbolic-functions), never to the executable's forwarder of the
    // same name.
    static const plovex::DecoderTable table{
        plovex::DECODER_TABLE_VERSION,
        sizeof(plovex::DecoderTable),
        &plx_const::detail::heif_decoders,
        &plx_hashing::_limit_decoder_threads,
        &plx_media::detail::read_audio_tags,
        &plx_media::detail::decoder_library_failure,
        &plx_hashing::_cnn_embed_path,
        &plx_hashing::_cnn_embedding_from_pil,
        &plx_media::detail::pdf_text,
        &plx_hashing::open_exr_hdr,
        &plx_grouping::heif_exif_block,
        &plx_grouping::detail::heif_frame_count,
        &plx_hashing::detail::heif_source,
        &plx_hashing::detail::looks_like_heif,
        static_cast<bool (*)(const QString&, const QString&)>(&plx_hashing::_orb_verify),
        static_cast<bool (*)(const QString&, const QString&, plx_hashing::OrbFeatureMemo*)>(&plx_hashing::_orb_verify),
        &plx_hashing::_orb_judge,
        &plx_hashing::detail::make_orb_memo,
        &plx_hashing::detail::free_orb_memo,
        &plx_hashing::detail::orb_memo_inputs,
        &plx_hashing::detail::open_raw_image,
        &plx_hashing::video_representative_frame,
        &plx_hashing::analyze_video,
        &plx_ui::detail::pixel_diff_resampled,
        &plx_ui::thumb_detail::cover_crop,
        &plx_ui::thumb_detail::fit_within,
        &plx_ui::_pdf_page_image,
    };
    return &table;
}

#pragma once
// The kinds of extra per-file signatures the engine keeps in the hash cache.
// Stored rows of a kind that no running module registered are pruned at
// start, so every kind the engine writes is registered here, once per
// process, before the cache is pruned. A module that writes a kind uses its
// constant from this table.

namespace plx_media {

inline constexpr char AUDIO_FP_KIND[] = "audio_fp";      // acoustic fingerprints
inline constexpr char DOC_SIG_KIND[] = "doc_sig5";       // document text signatures
inline constexpr char GPS_KIND[] = "gps";                // photo locations
inline constexpr char EXIF_TIME_KIND[] = "exif_ts2";     // photo capture times
inline constexpr char ORB_VERDICT_PREFIX[] = "orbv2:";   // ORB verdicts, one kind per pair
// Head-and-tail signatures of exact matching with the file's identity
// (grouping.h ExactMemo): 8 bytes of signature, then the inode and the device
// (8 bytes each, little-endian).
inline constexpr char EXACT_SIG_KIND[] = "exact_sig1";

// Registers every kind above (plx_const::register_media_sig_kind). Cheap;
// calling it again changes nothing.
void register_media_sig_kinds();

}  // namespace plx_media

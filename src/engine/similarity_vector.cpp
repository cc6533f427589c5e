#include "engine/similarity_index.h"

namespace plx_similarity {

// The vectorised evaluation is not part of this build yet: answering nothing
// sends the global index down its bucket walk, which finds the same unions.
std::optional<bool> _vector_match_all(const PhotoList&, std::span<const RecordIndex>, std::span<const std::uint32_t>,
                                      int, const FindFn&, const UnionFn&, const AbortFn&, const StatusFn&) {
    return std::nullopt;
}

}  // namespace plx_similarity

/*
 * Hands the bytes to the platform's key protector in the chosen direction and turns a standard
 * exception into an empty result.
 */
#include "store/dpapi.h"

#include "platform/key_protector.h"

#include <exception>

namespace plx_cache {

std::optional<QByteArray> dpapi(const QByteArray& data, bool unprotect) {
    try {
        auto& protector = plx_platform::key_protector();
        return unprotect ? protector.unprotect(data) : protector.protect(data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace plx_cache

/*
 * Answers each request to protect or recover a secret with nullopt, whatever the input, and hands
 * this implementation out through Seam<KeyProtector> as the default.
 */
#include "platform/key_protector.h"
#include "platform/seam.h"

namespace plx_platform {
namespace {

// No per-user protection service exists here.
class LinuxKeyProtector final : public KeyProtector {
public:
    std::optional<QByteArray> protect(const QByteArray&) override { return std::nullopt; }
    std::optional<QByteArray> unprotect(const QByteArray&) override { return std::nullopt; }
};

}  // namespace

KeyProtector& key_protector() { return Seam<KeyProtector>::get<LinuxKeyProtector>(); }

}  // namespace plx_platform

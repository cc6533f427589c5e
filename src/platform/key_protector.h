#pragma once
// Protection of small secrets for the current user, as Windows data
// protection (DPAPI, CryptProtectData / CryptUnprotectData, current-user
// scope) gives it: the protected bytes can be turned back only by the same
// account. Linux offers no such service; its implementation protects
// nothing, and callers fall back to owner-only file permissions.

#include <QByteArray>

#include <optional>

namespace plx_platform {

class KeyProtector {
public:
    virtual ~KeyProtector() = default;
    // The protected form of `data`; nullopt when the system offers no
    // protection or the call fails. Must not throw.
    virtual std::optional<QByteArray> protect(const QByteArray& data) = 0;
    // The original bytes; nullopt when this account cannot recover them
    // (another user or machine, damaged input) or the system has no such
    // service. Must not throw.
    virtual std::optional<QByteArray> unprotect(const QByteArray& data) = 0;
};

KeyProtector& key_protector();

}  // namespace plx_platform

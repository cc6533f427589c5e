#pragma once
// MD5 digests, computed by OpenSSL's assembly implementation (about 10 %
// faster than Qt's; BM_Md5Buffer and BM_QtMd5Buffer in bench/). OpenSSL stays
// out of this header.

#include "core/digest.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace plx_const {

// A running digest. Not thread-safe; cheap to create (one context allocation).
// Never fails.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    void update(QByteArrayView bytes);
    void update(const void* data, std::size_t n);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest digest();
    // The same as 32 lower-case hexadecimal digits.
    QString hexdigest() { return digest().hex(); }
    // An independent digest that has seen what this one has, so one stream
    // can give the digests of several of its prefixes. Nothing where the
    // fallback digest is in use (it cannot be copied).
    std::optional<Md5> snapshot() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The digest of one buffer.
Digest md5_digest(QByteArrayView bytes);
QString md5_hex(QByteArrayView bytes);

}  // namespace plx_const

#include "core/md5.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <cstring>
#include <optional>

namespace plx_const {

namespace {
// Fetched once: an implicit fetch on every init costs a provider lookup per
// file, which shows on quick signatures of many small files.
const EVP_MD* md5_algorithm() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
}  // namespace

// OpenSSL's digest, or Qt's portable one where OpenSSL refuses MD5 (a
// FIPS-only configuration): slower, but the same digest.
struct Md5::Impl {
    EVP_MD_CTX* ctx = nullptr;
    std::optional<QCryptographicHash> fallback;
    Impl() {
        ctx = EVP_MD_CTX_new();
        if (ctx && md5_algorithm() && EVP_DigestInit_ex(ctx, md5_algorithm(), nullptr) == 1) return;
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
        fallback.emplace(QCryptographicHash::Md5);
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : impl_(std::make_unique<Impl>()) {}

Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::update(const void* data, std::size_t n) {
    if (n == 0) return;
    if (impl_->ctx)
        EVP_DigestUpdate(impl_->ctx, data, n);
    else
        impl_->fallback->addData(QByteArrayView(static_cast<const char*>(data), qsizetype(n)));
}

void Md5::update(QByteArrayView bytes) { update(bytes.data(), std::size_t(bytes.size())); }

Digest Md5::digest() {
    Digest out;
    if (!impl_->ctx) {
        const QByteArray r = impl_->fallback->result();
        std::memcpy(out.bytes.data(), r.constData(), out.bytes.size());
        return out;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(impl_->ctx, md, &n);
    std::memcpy(out.bytes.data(), md, out.bytes.size());
    return out;
}

std::optional<Md5> Md5::snapshot() const {
    if (!impl_->ctx) return std::nullopt;
    Md5 copy;
    if (!copy.impl_->ctx || EVP_MD_CTX_copy_ex(copy.impl_->ctx, impl_->ctx) != 1) return std::nullopt;
    return copy;
}

Digest md5_digest(QByteArrayView bytes) {
    Md5 md;
    md.update(bytes);
    return md.digest();
}

QString md5_hex(QByteArrayView bytes) { return md5_digest(bytes).hex(); }

}  // namespace plx_const

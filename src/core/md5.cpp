#include "core/md5.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

#include <optional>

namespace plx_const {

namespace {
// Fetched once: an implicit fetch on every init costs a provider lookup per
// file, which shows on quick signatures of many small files.
const EVP_MD* md5_algorithm() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

QString to_hex(const unsigned char* bytes, unsigned n) {
    static const char digits[] = "0123456789abcdef";
    QString out(qsizetype(n) * 2, Qt::Uninitialized);
    QChar* p = out.data();
    for (unsigned i = 0; i < n; ++i) {
        *p++ = QLatin1Char(digits[bytes[i] >> 4]);
        *p++ = QLatin1Char(digits[bytes[i] & 15]);
    }
    return out;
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

QString Md5::hexdigest() {
    if (!impl_->ctx) return QString::fromLatin1(impl_->fallback->result().toHex());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(impl_->ctx, out, &n);
    return to_hex(out, n);
}

std::optional<Md5> Md5::snapshot() const {
    if (!impl_->ctx) return std::nullopt;
    Md5 copy;
    if (!copy.impl_->ctx || EVP_MD_CTX_copy_ex(copy.impl_->ctx, impl_->ctx) != 1) return std::nullopt;
    return copy;
}

QString md5_hex(QByteArrayView bytes) {
    Md5 md;
    md.update(bytes);
    return md.hexdigest();
}

}  // namespace plx_const

// Reading and writing the files that hold the user's paths: whole-file reads
// under a ceiling, and the per-user protection envelope around the payload.

#include "core/file_ops.h"
#include "core/log.h"
#include "core/probes.h"
#include "platform/files.h"
#include "store/dpapi.h"
#include "store/saved_results_detail.h"

#include <QLatin1StringView>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <new>

namespace plx_persist::detail {

namespace {

// Paths already warned about being written without protection.
struct PlainWarnings {
    std::mutex lock;
    QSet<QString> keys;
};
PlainWarnings& plain_warnings() {
    static PlainWarnings w;
    return w;
}

// Returns true once per normalised path in this process, until the test hook clears the set. The
// lookup and the insert share one lock, so two threads writing the same path can't both be told
// they are first.
bool first_plain_write(const QString& path) {
    const QString key = plx_const::normpath_key(path);
    auto& w = plain_warnings();
    std::lock_guard g(w.lock);
    if (w.keys.contains(key)) return false;
    w.keys.insert(key);
    return true;
}

[[noreturn]] void refuse_parse(const plx_json::ParseError& why) {
    if (why.kind == plx_json::ParseErrorKind::NonFiniteToken)
        throw LoadFailure(QStringLiteral("saved results: %1 is not a JSON number").arg(why.token));
    throw LoadFailure(QStringLiteral("not valid JSON: ") + why.message);
}

}  // namespace

void forget_plain_warnings_for_tests() {
    auto& w = plain_warnings();
    std::lock_guard g(w.lock);
    w.keys.clear();
}

// Writes one of two shapes: the envelope object with `enc` and `data`, or the bare payload when
// dpapi gives nothing back. _read_private tells them apart by the envelope's `enc` value, so a
// change to either shape must be made in both functions.
bool _write_private(const QString& path, const QByteArray& payload) {
    const std::optional<QByteArray> sealed = plx_cache::dpapi(payload, false);
    if (!sealed) {
        if (first_plain_write(path))
            PLX_WARNING("could not encrypt %1 (DPAPI unavailable) — writing it UNENCRYPTED; it holds the scanned "
                        "file paths",
                        path);
        return plx_const::_atomic_write(path, payload);
    }
    plx_json::Writer w;
    w.begin_object();
    w.key(u"enc");
    w.value(QLatin1StringView(ENC_KIND));
    w.key(u"data");
    // The sealed bytes are binary, so they travel as base64 to fit in a JSON string.
    w.value(QString::fromLatin1(sealed->toBase64()));
    w.end_object();
    return plx_const::_atomic_write(path, w.take());
}

// Parses once for a bare payload and twice for an envelope: first the outer object, then the
// unsealed text with the same options. Every failure leaves as a LoadFailure.
plx_json::Value _read_private(QByteArray file_bytes, const plx_json::ParseOptions& options) {
    plx_json::ParseError why;
    std::optional<plx_json::Value> doc = plx_json::parse(file_bytes, options, &why);
    plx_json::Object* envelope = doc ? doc->if_object() : nullptr;
    const plx_json::Value* enc = envelope ? envelope->find(u"enc") : nullptr;
    const bool is_envelope = enc && enc->is_string() && enc->as_string() == QLatin1StringView(ENC_KIND);
    if (!is_envelope) {
        // Not an envelope: the text itself is the payload, read once.
        if (!doc) refuse_parse(why);
        return std::move(*doc);
    }
    // From here each stage frees the one before it, so a large file isn't held as raw bytes, tree,
    // base64 and plain text all at once.
    file_bytes = QByteArray();
    QByteArray sealed;
    if (plx_json::Value* data = envelope->find(u"data"); data && !data->is_null()) {
        const QString* text = data->if_string();
        if (!text) throw LoadFailure(QStringLiteral("the saved file's protected data is not text"));
        QByteArray base64 = text->toLatin1();
        *data = plx_json::Value();
        // Without the abort flag Qt skips characters that aren't base64, and damaged data would go
        // on to dpapi as if it were whole.
        auto decoded = QByteArray::fromBase64Encoding(std::move(base64), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw LoadFailure(QStringLiteral("the saved file's protected data is not base64"));
        sealed = std::move(*decoded);
    }
    // `envelope`, `enc` and `data` point into this tree, so none may be used after the reset.
    doc.reset();
    std::optional<QByteArray> payload = plx_cache::dpapi(sealed, true);
    // The separate kind lets load_results report "other_account" instead of a plain read failure.
    if (!payload) throw LoadFailure(LoadFailure::Kind::OtherAccount, QStringLiteral("saved file is not readable by this user"));
    sealed = QByteArray();
    doc = plx_json::parse(*payload, options, &why);
    if (!doc) refuse_parse(why);
    return std::move(*doc);
}

}  // namespace plx_persist::detail

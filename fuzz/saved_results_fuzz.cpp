// Any bytes as a saved results file: the envelope (with a reversible
// protector standing in for the user's, so protected payloads are opened),
// the JSON reader and the validation of every set and item. The load ends
// with sets or a refusal; what it gives holds only values the format allows,
// and every record is written back to an item that reads again as itself.

#include "core/json.h"
#include "platform/key_protector.h"
#include "platform/seam.h"
#include "store/saved_results.h"
#include "store/saved_results_detail.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The protection of make_seeds' envelope seeds: "FAKEA", then each byte ^ 0x5a.
class FuzzProtector final : public plx_platform::KeyProtector {
public:
    std::optional<QByteArray> protect(const QByteArray& data) override {
        QByteArray out("FAKEA");
        for (char c : data) out += char(c ^ 0x5a);
        return out;
    }
    std::optional<QByteArray> unprotect(const QByteArray& data) override {
        if (!data.startsWith("FAKEA")) return std::nullopt;
        QByteArray out;
        for (char c : data.mid(5)) out += char(c ^ 0x5a);
        return out;
    }
};

QByteArray item_text(const plx_models::PhotoInfo& p) {
    plx_json::Writer w;
    plx_persist::detail::_photoinfo_to_dict(w, p, nullptr);
    return w.take();
}

void check_record(const plx_models::PhotoInfo& p) {
    check(!p.path.isEmpty() && !p.path.contains(QChar(0)));
    check(p.size >= 0 && p.width >= 0 && p.height >= 0 && std::isfinite(p.mtime));
    check(p.camera.size() <= 2 * plx_persist::ITEM_TEXT_MAX && p.colour_space.size() <= 2 * plx_persist::ITEM_TEXT_MAX);
    check(!p.created || (*p.created > 0 && *p.created <= 4e10));
    // Written back, it reads again as the same item.
    const QByteArray text = item_text(p);
    const auto doc = plx_json::parse(text);
    check(doc.has_value());
    check(item_text(*plx_persist::detail::_photoinfo_from_dict(*doc)) == text);
}

void check_sets(const plx_models::ScanResult& sets) {
    for (const plx_models::PhotoSet& s : sets) {
        check(!s.empty());
        check(!s.is_related || plx_persist::KNOWN_LABELS().contains(s.label));
        check(s.title.size() <= 2 * plx_persist::TITLE_MAX);
        for (const plx_models::PhotoPtr& p : s) check_record(*p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzProtector protector;
    static plx_platform::Seam<plx_platform::KeyProtector>::ScopedOverride scope(&protector);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    plx_persist::detail::LoadOutcome out;
    try {
        const plx_models::ScanResult sets = plx_persist::detail::decode_results(bytes, &out);
        check_sets(sets);
        if (out.false_positives) check_sets(*out.false_positives);
    } catch (const plx_persist::detail::LoadFailure& e) {
        check(*e.what() != '\0');
    }
    return 0;
}

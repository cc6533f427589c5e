/*
 * Turns analysis arguments and records into CBOR values and back, one field at a time, for the
 * trip between two processes. A group of small helpers writes and a matching group reads, so a
 * change of byte order, null rule or field position has to be made on both sides together. A task
 * enters through args_from_cbor, is analysed, and leaves through analysis_answer in one of three
 * shapes that the receiver tells apart by CBOR type. The readers report a bad value by returning
 * false, and the first such report ends the decoding of the whole record. No state is kept between
 * calls.
 */
#include "pipeline/pool_codec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QtEndian>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace plx_workers {
namespace {

using plx_hashing::AnalysisArgs;
using plx_hashing::AnalysisRecord;
using plx_models::Dpi;
using plx_models::FloatVec;
using plx_models::Hash;
using plx_models::HashList;
using plx_models::OptReal;
using plx_models::RealList;

// ---- writing ----

QCborValue hashes_value(const HashList& list) {
    if (list.is_null()) return QCborValue(nullptr);
    QByteArray bytes(qsizetype(list.size() * 8), Qt::Uninitialized);
    // The buffer starts uninitialised, so the loop has to cover each of its bytes: hash i fills
    // bytes 8i to 8i + 7, and three hashes make 24 bytes.
    for (std::size_t i = 0; i < list.size(); ++i) qToBigEndian(list[i], bytes.data() + i * 8);
    return QCborValue(bytes);
}

QCborValue hash_value(const std::optional<Hash>& hash) {
    if (!hash) return QCborValue(nullptr);
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(*hash, bytes.data());
    return QCborValue(bytes);
}

QCborValue floats_value(const FloatVec& list) {
    if (list.is_null()) return QCborValue(nullptr);
    QByteArray bytes(qsizetype(list.size() * 4), Qt::Uninitialized);
    // bit_cast takes the float's bit pattern as an integer, which can then be put in byte order
    // without any rounding: 1.0f is 0x3F800000 and travels as 3F 80 00 00.
    for (std::size_t i = 0; i < list.size(); ++i)
        qToBigEndian(std::bit_cast<std::uint32_t>(list[i]), bytes.data() + i * 4);
    return QCborValue(bytes);
}

QCborValue reals_value(const RealList& list) {
    if (list.is_null()) return QCborValue(nullptr);
    QCborArray array;
    for (const double v : list) array.append(v);
    return array;
}

QCborValue real_value(OptReal v) { return v ? QCborValue(*v) : QCborValue(nullptr); }
// The null test is needed because a QCborValue made from a null QString is an empty text, which
// would read back as a text that exists.
QCborValue text_value(const QString& s) { return s.isNull() ? QCborValue(nullptr) : QCborValue(s); }

// ---- reading: each answers false for a value of the wrong type ----

bool read_hashes(const QCborValue& v, HashList& out) {
    if (v.isNull()) {
        out = HashList::null_list();
        return true;
    }
    if (!v.isByteArray()) return false;
    const QByteArray bytes = v.toByteArray();
    // 20 bytes would leave half a hash over and are refused; 24 bytes give three hashes.
    if (bytes.size() % 8 != 0) return false;
    if (bytes.isEmpty()) {
        out = HashList::empty_list();
        return true;
    }
    std::vector<Hash> hashes(std::size_t(bytes.size() / 8));
    for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = qFromBigEndian<Hash>(bytes.constData() + i * 8);
    out = HashList(hashes);
    return true;
}

bool read_hash(const QCborValue& v, std::optional<Hash>& out) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isByteArray()) return false;
    const QByteArray bytes = v.toByteArray();
    if (bytes.size() != 8) return false;
    out = qFromBigEndian<Hash>(bytes.constData());
    return true;
}

bool read_floats(const QCborValue& v, FloatVec& out) {
    if (v.isNull()) {
        out = FloatVec::null_list();
        return true;
    }
    if (!v.isByteArray()) return false;
    const QByteArray bytes = v.toByteArray();
    if (bytes.size() % 4 != 0) return false;
    if (bytes.isEmpty()) {
        out = FloatVec::empty_list();
        return true;
    }
    std::vector<float> values(std::size_t(bytes.size() / 4));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::bit_cast<float>(qFromBigEndian<std::uint32_t>(bytes.constData() + i * 4));
    out = FloatVec(values);
    return true;
}

// A number that arrives as a CBOR integer is taken too and widened, exactly up to 2^53. Null is
// refused here, so read_opt_real and the other callers that allow it must test for it first. On
// failure `out` keeps its old value.
bool read_real(const QCborValue& v, double& out) {
    if (v.isDouble()) out = v.toDouble();
    else if (v.isInteger()) out = double(v.toInteger());
    else return false;
    return true;
}

bool read_opt_real(const QCborValue& v, OptReal& out) {
    if (v.isNull()) {
        out = std::nullopt;
        return true;
    }
    double d = 0;
    if (!read_real(v, d)) return false;
    out = d;
    return true;
}

bool read_reals(const QCborValue& v, RealList& out) {
    if (v.isNull()) {
        out = RealList::null_list();
        return true;
    }
    if (!v.isArray()) return false;
    const QCborArray array = v.toArray();
    if (array.isEmpty()) {
        out = RealList::empty_list();
        return true;
    }
    // The elements gather in a local vector, so a wrong one in the middle returns false with `out`
    // still as it was.
    std::vector<double> values(std::size_t(array.size()));
    for (qsizetype i = 0; i < array.size(); ++i)
        if (!read_real(array.at(i), values[std::size_t(i)])) return false;
    out = RealList(values);
    return true;
}

template <class Int>
bool read_int(const QCborValue& v, Int& out) {
    if (!v.isInteger()) return false;
    const qint64 n = v.toInteger();
    // The range is tested at 64 bits, before narrowing: for a 32-bit field 3000000000 is refused
    // here, where the bare cast would wrap it to a negative number.
    if (n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max()) return false;
    out = Int(n);
    return true;
}

bool read_opt_int(const QCborValue& v, std::optional<std::int32_t>& out) {
    if (v.isNull()) {
        out.reset();
        return true;
    }
    std::int32_t n = 0;
    if (!read_int(v, n)) return false;
    out = n;
    return true;
}

bool read_text(const QCborValue& v, QString& out) {
    if (v.isNull()) {
        out = QString();
        return true;
    }
    if (!v.isString()) return false;
    out = v.toString();
    if (out.isNull()) out = QStringLiteral("");   // an empty text is not none
    return true;
}

bool read_dpi(const QCborValue& v, Dpi& out) {
    if (v.isNull()) {
        out = Dpi();
        return true;
    }
    if (!v.isArray()) return false;
    const QCborArray pair = v.toArray();
    std::int32_t x = 0, y = 0;
    if (pair.size() != 2 || !read_int(pair.at(0), x) || !read_int(pair.at(1), y)) return false;
    out = Dpi(x, y);
    return true;
}

}  // namespace

// The error test alone would let trailing bytes through: from the frame 01 02 the reader takes the
// integer 1 and stops at offset 1 without an error, and only the comparison with the size of 2
// refuses it.
std::optional<QCborValue> cbor_item(const QByteArray& frame) {
    QCborStreamReader reader(frame);
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != frame.size()) return std::nullopt;
    return value;
}

// The order of the appends is the format: the n-th one, counted from 0, is what record_from_cbor
// reads as position n, from 0 for the path to 23 for the reason. An absent optional field is sent
// as an explicit null, since skipping it would shift each later field down by one. A new field
// belongs at the end, where records without it still decode.
QCborValue record_to_cbor(const AnalysisRecord& r) {
    QCborArray a;
    // Appended without text_value, because the reader insists on a text in this position and
    // refuses null.
    a.append(r.path);
    a.append(qint64(r.size));
    a.append(qint64(r.width));
    a.append(qint64(r.height));
    a.append(r.mtime);
    a.append(hashes_value(r.phash_ints));
    a.append(hashes_value(r.dhash_ints));
    a.append(real_value(r.sharpness));
    a.append(r.face_count ? QCborValue(qint64(*r.face_count)) : QCborValue(nullptr));
    a.append(hash_value(r.ssh_hash));
    a.append(hashes_value(r.mrch_hashes));
    a.append(hash_value(r.pbhf_hash));
    a.append(hashes_value(r.phash_rotations));
    a.append(hash_value(r.fft_hash));
    a.append(hashes_value(r.video_temporal));
    a.append(floats_value(r.cnn_emb));
    a.append(reals_value(r.video_color));
    a.append(real_value(r.video_secs));
    a.append(real_value(r.exposure));
    a.append(r.dpi ? QCborValue(QCborArray{qint64(r.dpi.x()), qint64(r.dpi.y())}) : QCborValue(nullptr));
    a.append(text_value(r.camera));
    a.append(text_value(r.colour_space));
    a.append(real_value(r.created));
    a.append(text_value(r.reason));
    return a;
}

std::optional<AnalysisRecord> record_from_cbor(const QCborValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QCborArray a = value.toArray();
    if (a.size() < RECORD_READ_MIN_POSITIONS) return std::nullopt;
    // A position the record does not have reads as null.
    const auto at = [&a](int i) { return i < a.size() ? a.at(i) : QCborValue(nullptr); };

    AnalysisRecord r;
    // The chain stops at the first reader that answers false, and the half-filled record is then
    // dropped. The comma expression assigns the path and yields true, so the assignment can sit
    // inside the chain. Positions 0 to 4 refuse null; from 5 on null is a valid value, which is
    // what lets an array of five decode. Elements after position 23 are not looked at.
    const bool ok = a.at(0).isString() && (r.path = a.at(0).toString(), true) && read_int(at(1), r.size) &&
                    read_int(at(2), r.width) && read_int(at(3), r.height) && read_real(at(4), r.mtime) &&
                    read_hashes(at(5), r.phash_ints) && read_hashes(at(6), r.dhash_ints) &&
                    read_opt_real(at(7), r.sharpness) && read_opt_int(at(8), r.face_count) &&
                    read_hash(at(9), r.ssh_hash) && read_hashes(at(10), r.mrch_hashes) &&
                    read_hash(at(11), r.pbhf_hash) && read_hashes(at(12), r.phash_rotations) &&
                    read_hash(at(13), r.fft_hash) && read_hashes(at(14), r.video_temporal) &&
                    read_floats(at(15), r.cnn_emb) && read_reals(at(16), r.video_color) &&
                    read_opt_real(at(17), r.video_secs) && read_opt_real(at(18), r.exposure) &&
                    read_dpi(at(19), r.dpi) && read_text(at(20), r.camera) && read_text(at(21), r.colour_space) &&
                    read_opt_real(at(22), r.created) && read_text(at(23), r.reason);
    if (!ok) return std::nullopt;
    return r;
}

QCborValue args_to_cbor(const AnalysisArgs& args) {
    QCborArray a{args.path, args.find_similar, args.detect_rotation, args.detect_crop};
    for (const bool flag : args.unread) a.append(flag);
    // The path, three flags and four unread flags fill positions 0 to 7, so position 8 exists only
    // for a count above 8. A count of 9 sends this flag but not the next one.
    if (args.positions() > 8) a.append(args.wants_fast_thumb());
    if (args.positions() > 9) a.append(args.wants_ai_embed());
    return a;
}

std::optional<AnalysisArgs> args_from_cbor(const QCborValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QCborArray a = value.toArray();
    if (a.size() < ARGS_MIN_POSITIONS || a.size() > ARGS_MAX_POSITIONS || !a.at(0).isString()) return std::nullopt;
    // A 1 or a null in place of a truth value refuses the tuple, so a flag can be left out only by
    // making the array shorter.
    for (qsizetype i = 1; i < a.size(); ++i)
        if (!a.at(i).isBool()) return std::nullopt;
    AnalysisArgs args;
    args.path = a.at(0).toString();
    args.find_similar = a.at(1).toBool();
    args.detect_rotation = a.at(2).toBool();
    args.detect_crop = a.at(3).toBool();
    // With 6 values, unread[0] and unread[1] come from positions 4 and 5, and the size test makes
    // the other two false.
    for (int i = 0; i < 4; ++i) args.unread[std::size_t(i)] = 4 + i < a.size() && a.at(4 + i).toBool();
    if (a.size() > 8) args.fast_thumb = a.at(8).toBool();
    if (a.size() > 9) args.ai_embed = a.at(9).toBool();
    return args;
}

QCborValue analysis_task(const QCborValue& value) {
    const auto args = args_from_cbor(value);
    // Reached for a wrong type at any position as well as for a wrong count, and before any
    // analysis has started.
    if (!args) throw std::invalid_argument("the analysis arguments are not a tuple of 5 to 10 values");
    return analysis_answer(plx_hashing::analyze_steady(*args));
}

// A record becomes an array, an unreadable file a map with one key, anything else null. The record
// is tested first, so a reason that comes along with one is not sent.
QCborValue analysis_answer(const plx_hashing::SteadyAnalysis& got) {
    if (got.record) return record_to_cbor(*got.record);
    if (!got.unreadable.isEmpty()) return QCborMap{{QStringLiteral("unreadable"), got.unreadable}};
    return QCborValue(nullptr);
}

std::optional<QString> unreadable_reason_of(const QCborValue& result) {
    if (!result.isMap()) return std::nullopt;
    // A map without the key gives an undefined value here, which fails the text test and so counts
    // as no reason.
    const QCborValue reason = result.toMap().value(QStringLiteral("unreadable"));
    if (!reason.isString() || reason.toString().isEmpty()) return std::nullopt;
    // From another process: a reason is a short text, never a report.
    return reason.toString().left(80);
}

}  // namespace plx_workers

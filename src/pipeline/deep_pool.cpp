/*
 * Carries deep-analysis jobs to worker processes and their signatures back into the records. A
 * task analyses one path and encodes the result as a CBOR array. ProcessDeepPool remembers the
 * path behind each submitted id, and its wait() decodes the arrays into outcomes for
 * fill_deep_fields. Encoder and decoder share position order, element width and big-endian byte
 * order, so they must change together.
 */
#include "pipeline/deep_pool.h"

#include "core/budgets.h"
#include "engine/deep/cnn_embedding.h"
#include "pipeline/process_pool.h"

#include <QCborArray>
#include <QHash>
#include <QtEndian>

#include <bit>
#include <stdexcept>
#include <thread>

namespace plx_workers {

namespace {

using plx_hashing::DeepAnalysis;
using plx_models::Hash;

// Must equal the number of appends in deep_result_to_cbor; an array of any other length is refused
// whole.
constexpr int RESULT_POSITIONS = 7;

// Null marks a missing hash, which keeps it distinct from a hash of zero: the value 1 travels as
// seven zero bytes and then 01.
QCborValue hash_value(const std::optional<Hash>& h) {
    if (!h) return QCborValue(nullptr);
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(*h, bytes.data());
    return QCborValue(bytes);
}

// Bits is the unsigned integer as wide as T, so floating-point values travel as exact bit
// patterns: 1.0f becomes 3F 80 00 00. An empty list becomes an empty byte string, which reads back
// as present but empty, not as null.
template <class T, class Bits>
QCborValue list_value(const T* data, std::size_t n) {
    QByteArray bytes(qsizetype(n * sizeof(Bits)), Qt::Uninitialized);
    for (std::size_t i = 0; i < n; ++i) qToBigEndian(std::bit_cast<Bits>(data[i]), bytes.data() + i * sizeof(Bits));
    return QCborValue(bytes);
}

// Each reader: false for a value of the wrong type or length; null leaves `out` empty.
bool read_hash(const QCborValue& v, std::optional<Hash>& out) {
    if (v.isNull()) return true;
    if (!v.isByteArray() || v.toByteArray().size() != 8) return false;
    out = qFromBigEndian<Hash>(v.toByteArray().constData());
    return true;
}

// With `exact` at 0 any length up to DEEP_VECTOR_MAX passes. For doubles, 24 bytes give three
// values, while 20 are refused because 4 are left over.
template <class T, class Bits>
bool read_list(const QCborValue& v, std::optional<std::vector<T>>& out, std::size_t exact = 0) {
    if (v.isNull()) return true;
    if (!v.isByteArray()) return false;
    const QByteArray bytes = v.toByteArray();
    if (bytes.size() % qsizetype(sizeof(Bits)) != 0) return false;
    const auto n = std::size_t(bytes.size()) / sizeof(Bits);
    // Checked before the vector is allocated, so an oversized answer costs no second buffer.
    if (n > std::size_t(DEEP_VECTOR_MAX) || (exact && n != exact)) return false;
    std::vector<T> values(n);
    for (std::size_t i = 0; i < n; ++i)
        values[i] = std::bit_cast<T>(qFromBigEndian<Bits>(bytes.constData() + i * sizeof(Bits)));
    out = std::move(values);
    return true;
}

}  // namespace

QCborValue deep_result_to_cbor(const DeepAnalysis& r) {
    QCborArray a;
    a.append(r.path);
    a.append(hash_value(r.ssh_hash));
    a.append(r.mrch_hashes ? list_value<Hash, Hash>(r.mrch_hashes->data(), 3) : QCborValue(nullptr));
    a.append(hash_value(r.pbhf_hash));
    a.append(r.embedding ? list_value<double, std::uint64_t>(r.embedding->data(), r.embedding->size())
                         : QCborValue(nullptr));
    a.append(hash_value(r.fft_hash));
    a.append(r.cnn_emb ? list_value<float, std::uint32_t>(r.cnn_emb->data(), r.cnn_emb->size()) : QCborValue(nullptr));
    return a;
}

// All or nothing: one malformed position discards the whole result, while a null position only
// leaves its field empty.
std::optional<DeepAnalysis> deep_result_from_cbor(const QCborValue& value) {
    if (!value.isArray()) return std::nullopt;
    const QCborArray a = value.toArray();
    if (a.size() != RESULT_POSITIONS || !a[0].isString()) return std::nullopt;
    DeepAnalysis r;
    r.path = a[0].toString();
    std::optional<std::vector<Hash>> mrch;
    if (!read_hash(a[1], r.ssh_hash) || !read_list<Hash, Hash>(a[2], mrch, 3) || !read_hash(a[3], r.pbhf_hash) ||
        !read_list<double, std::uint64_t>(a[4], r.embedding) || !read_hash(a[5], r.fft_hash) ||
        !read_list<float, std::uint32_t>(a[6], r.cnn_emb))
        return std::nullopt;
    // Indexing is valid because read_list was asked for exactly 3 values.
    if (mrch) r.mrch_hashes = std::array<Hash, 3>{(*mrch)[0], (*mrch)[1], (*mrch)[2]};
    return r;
}

// Takes a bare path for the default analysis, or [path, false] to pass false on as the second
// argument. [path, true] is refused, as is any other shape.
QCborValue deep_task(const QCborValue& args) {
    if (args.isString()) return deep_result_to_cbor(plx_hashing::_deep_analyze_one_path(args.toString()));
    const QCborArray a = args.toArray();
    if (!args.isArray() || a.size() != 2 || !a[0].isString() || !a[1].isFalse())
        throw std::invalid_argument("a deep-analysis task takes a path");
    return deep_result_to_cbor(plx_hashing::_deep_analyze_one_path(a[0].toString(), false));
}

// Only the path and cnn_emb are set; the other positions travel as null, so one decoder serves
// both tasks.
QCborValue cnn_task(const QCborValue& args) {
    if (!args.isString()) throw std::invalid_argument("an embedding task takes a path");
    auto [path, emb] = plx_hashing::_cnn_embed_path(args.toString());
    plx_hashing::DeepAnalysis r;
    r.path = std::move(path);
    r.cnn_emb = std::move(emb);
    return deep_result_to_cbor(r);
}

// Absent signatures leave the record's fields untouched. The return value sums what the setters
// report.
int fill_deep_fields(plx_models::PhotoInfo& p, const DeepAnalysis& r) {
    int filled = 0;
    if (r.ssh_hash) filled += p.set_ssh_hash(*r.ssh_hash);
    if (r.mrch_hashes) filled += p.set_mrch_hashes(plx_models::HashList(std::span<const Hash>(*r.mrch_hashes)));
    if (r.pbhf_hash) filled += p.set_pbhf_hash(*r.pbhf_hash);
    if (r.embedding) filled += p.set_embedding(plx_models::RealList(std::span<const double>(*r.embedding)));
    if (r.fft_hash) filled += p.set_fft_hash(*r.fft_hash);
    if (r.cnn_emb) filled += p.set_cnn_emb(plx_models::FloatVec(std::span<const float>(*r.cnn_emb)));
    return filled;
}

void fill_deep_fields(const RecordsByPath& records, const DeepOutcome& outcome) {
    if (!outcome.analysis) return;
    if (const plx_models::PhotoPtr record = records.value(outcome.path)) fill_deep_fields(*record, *outcome.analysis);
}

// With 8 CPUs, 3 jobs and an adaptive count of 6, this gives min(6, 3, 7) = 3; with no jobs it
// still gives 2.
int deep_worker_count(std::int64_t jobs) {
    const unsigned known = std::thread::hardware_concurrency();
    const int cpus = known ? int(known) : 4;
    // Clamped while still 64 bits wide, so a huge job count cannot overflow the int.
    const auto by_jobs = int(std::min<std::int64_t>(std::max<std::int64_t>(jobs, 1), 1 << 20));
    return std::max(2, std::min({plx_const::adaptive_worker_count(), by_jobs, std::max(2, cpus - 1)}));
}

// ---- Pools ------------------------------------------------------------------------------

void NullPool::submit(const QString&) { throw std::runtime_error(NULL_POOL_ERROR); }

namespace {

// paths_ has no lock, so submitting and waiting belong on one thread.
class ProcessDeepPool final : public DeepPool {
public:
    ProcessDeepPool(int workers, const char* kind)
        : pool_(std::make_shared<ProcessPool>(PoolSettings{.workers = std::max(1, workers)})),
          kind_(QString::fromLatin1(kind)) {}

    void submit(const QString& path) override { paths_.insert(pool_->submit(kind_, QCborValue(path)), path); }
    void submit_without_fft(const QString& path) override {
        // Other kinds get the bare path, since cnn_task throws on an array.
        if (kind_ != QLatin1String(POOL_TASK_DEEP)) return submit(path);
        paths_.insert(pool_->submit(kind_, QCborArray{path, false}), path);
    }

    std::vector<DeepOutcome> wait(std::chrono::milliseconds timeout) override {
        std::vector<DeepOutcome> out;
        for (PoolOutcome& o : pool_->wait(timeout)) {
            DeepOutcome d;
            // Taking the entry out keeps paths_ limited to ids not yet answered.
            d.path = paths_.take(o.id);
            d.broken = o.kind == PoolOutcome::Kind::Broken;
            d.error = std::move(o.error);
            // An undecodable result leaves `analysis` empty without marking the outcome broken;
            // fill_deep_fields then skips it.
            if (o.kind == PoolOutcome::Kind::Result) {
                d.analysis = deep_result_from_cbor(o.result);
                // A worker answers for the path it was given and no other.
                if (d.analysis && d.analysis->path != d.path) d.analysis.reset();
            }
            out.push_back(std::move(d));
        }
        return out;
    }

    std::size_t outstanding() const override { return pool_->outstanding(); }
    void shutdown() override { pool_->shutdown(); }
    void kill() override { pool_->kill(); }
    std::shared_ptr<ProcessPool> process_pool() const override { return pool_; }

private:
    std::shared_ptr<ProcessPool> pool_;
    QString kind_;
    QHash<std::uint64_t, QString> paths_;
};

}  // namespace

std::unique_ptr<DeepPool> make_deep_process_pool(int workers, const char* kind) {
    return std::make_unique<ProcessDeepPool>(workers, kind);
}

}  // namespace plx_workers

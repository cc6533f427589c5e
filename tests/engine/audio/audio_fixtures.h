#pragma once
// Audio made in code for the audio pass tests: signals, files written through
// libsndfile, tags written through TagLib, WAV headers that lie, and fakes of
// the media signature store and of the system's media framework.

#include "core/models.h"
#include "engine/media/media_sig_store.h"
#include "platform/media_framework_audio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace plx_test {

// A tune of notes with two overtones, 0.4 s a note, picked from `seed`.
// Different seeds give tunes that sound different; `low` puts it an octave
// and a half lower.
std::vector<float> melody(int rate, double secs, unsigned seed = 1, bool low = false);
std::vector<float> sine(int rate, double secs, double hz, float amplitude = 0.5f);
inline std::vector<float> silence(int rate, double secs) { return std::vector<float>(std::size_t(rate * secs), 0.0f); }

// libsndfile major|subtype codes of the four formats the fixtures write.
int format_of(const QString& ext);   // ".wav", ".flac", ".ogg", ".mp3"
// Writes `mono` to every channel of a new file; the format follows the
// extension. Fails the process when libsndfile cannot write it.
QString write_audio(const QString& path, const std::vector<float>& mono, int rate, int channels = 1);
// Sets title and artist through TagLib (UTF-8 texts); false when it cannot.
bool set_tags(const QString& path, const QString& title, const QString& artist);

// A 16-bit PCM WAV header followed by `payload`, with every field a claim.
QByteArray wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes_claimed,
                     const QByteArray& payload);
// Little-endian 16-bit samples of a mono signal.
QByteArray pcm16(const std::vector<float>& mono);

plx_models::PhotoPtr audio_info(const QString& path, std::int64_t size = 1000, double mtime = 1.0e9);

// The hash cache's media signatures in memory, with counters and failures.
class FakeSigStore final : public plx_media::MediaSigStore {
public:
    struct Row {
        std::int64_t size;
        double mtime;
        QByteArray sig;
    };
    std::map<std::pair<QString, QString>, Row> rows;   // (path, kind)
    int gets = 0, sets = 0;
    bool throw_on_get = false, throw_on_set = false;

    std::optional<QByteArray> get_media_sig(const QString& path, std::int64_t size, double mtime,
                                            const QString& kind) override;
    void set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                       const QByteArray& sig) override;
    void put(const plx_models::PhotoInfo& info, const QByteArray& sig);
};

// Chunks of 16-bit samples, channel-major, as the media framework hands them.
class FakeCapture final : public plx_platform::MediaAudioCapture {
public:
    struct Chunk {
        std::vector<std::int16_t> samples;
        int channels;
    };
    FakeCapture(double rate, std::vector<Chunk> chunks, bool endless = false, int* reads = nullptr)
        : rate_(rate), chunks_(std::move(chunks)), endless_(endless), reads_(reads) {}
    double sample_rate() override { return rate_; }
    bool next_chunk(std::vector<std::int16_t>& samples, int& channels) override;

private:
    double rate_;
    std::vector<Chunk> chunks_;
    bool endless_;       // repeats the last chunk for ever
    int* reads_;
    std::size_t next_ = 0;
};
// A mono signal cut into chunks of `frames`, copied to each channel.
std::vector<FakeCapture::Chunk> chunks_of(const std::vector<float>& mono, int channels, std::size_t frames = 1024);

class FakeMediaFramework final : public plx_platform::MediaFrameworkAudio {
public:
    bool is_available = true;
    // What opening a path gives; nothing opens when unset.
    std::function<std::unique_ptr<plx_platform::MediaAudioCapture>(const QString&)> opener;
    QStringList opened;

    bool available() override { return is_available; }
    std::unique_ptr<plx_platform::MediaAudioCapture> open(const QString& path) override;
};

}  // namespace plx_test

/*
 * Generates signals as float vectors and turns them into what the audio tests feed the engine:
 * files encoded by libsndfile, WAV bytes whose header may disagree with the data, or 16-bit chunks
 * for a fake media framework. Signals are mono and further channels are copies, interleaved in
 * files but one after the other in chunks. The fakes count or log a call before they fail it, so a
 * test can also see attempts that gave nothing.
 */
#include "audio_fixtures.h"

#include "core/file_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace plx_test {

std::vector<float> melody(int rate, double secs, unsigned seed, bool low) {
    static const double SCALE[] = {261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25};
    const std::size_t n = std::size_t(rate * secs);
    // 0.4 s in samples, 17640 at 44100 Hz. The rate has to be at least 3, or this is zero and the
    // remainder below divides by it.
    const std::size_t note_len = std::size_t(rate * 0.4);
    std::vector<float> out(n);
    unsigned x = seed * 2654435761u + 12345u;
    double hz = 0.0, phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % note_len == 0) {
            // One generator step per note keeps the tune the same at any rate. The note comes from
            // bits 16 to 18, since the low bits of such a generator repeat after a few steps.
            x = x * 1103515245u + 12345u;
            hz = SCALE[(x >> 16) % 8] * (low ? 0.35 : 1.0);
        }
        // The phase is carried on across notes, so a change of pitch makes no jump in the wave.
        phase += 2.0 * std::numbers::pi * hz / rate;
        // Falls from 1.0 at a note's start towards 0.6 with a time constant of 0.1 s. The peak
        // stays below 0.3 * 1.75 = 0.525, so nothing clips in 16 bits.
        const double envelope = 0.6 + 0.4 * std::exp(-double(i % note_len) / (0.1 * rate));
        out[i] = float(0.3 * envelope * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
    }
    return out;
}

std::vector<float> sine(int rate, double secs, double hz, float amplitude) {
    std::vector<float> out(std::size_t(rate * secs));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

int format_of(const QString& ext) {
    if (ext == ".wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    if (ext == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (ext == ".ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == ".mp3") return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    throw std::invalid_argument("no fixture format for this extension");
}

QString write_audio(const QString& path, const std::vector<float>& mono, int rate, int channels) {
    // Creates the parent folders first, because sf_open does not.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format_of(path.mid(path.lastIndexOf('.')));
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f) qFatal("write_audio: %s: %s", qPrintable(path), sf_strerror(nullptr));
    std::vector<float> frames(mono.size() * std::size_t(channels));
    for (std::size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c) frames[i * channels + c] = mono[i];
    // The count is in frames, not in floats: mono.size() whatever the number of channels. Passing
    // frames.size() would read past the buffer for stereo.
    sf_writef_float(f, frames.data(), sf_count_t(mono.size()));
    sf_close(f);
    return path;
}

bool set_tags(const QString& path, const QString& title, const QString& artist) {
    TagLib::FileRef f(QFile::encodeName(path).constData());
    // Both checks are needed: the file may not be recognised, or may offer no tag to write to.
    if (f.isNull() || !f.tag()) return false;
    f.tag()->setTitle(TagLib::String(title.toStdString(), TagLib::String::UTF8));
    f.tag()->setArtist(TagLib::String(artist.toStdString(), TagLib::String::UTF8));
    return f.save();
}

QByteArray wav_bytes(std::uint32_t rate, std::uint16_t channels, std::uint32_t data_bytes_claimed,
                     const QByteArray& payload) {
    QByteArray out;
    auto u32 = [&](std::uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](std::uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    const std::uint16_t block = std::uint16_t(channels * 2);
    out += "RIFF";
    // 36 is the 44-byte header less the 8 bytes up to and including this field. The sum wraps for
    // huge claims: 0xFFFFFFF0 gives 20.
    u32(36 + data_bytes_claimed);
    out += "WAVEfmt ";
    u32(16);
    u16(1);   // PCM
    u16(channels);
    u32(rate);
    u32(rate * block);
    u16(block);
    u16(16);
    out += "data";
    u32(data_bytes_claimed);
    return out + payload;
}

QByteArray pcm16(const std::vector<float>& mono) {
    QByteArray out(qsizetype(mono.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < mono.size(); ++i)
        qToLittleEndian(std::int16_t(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f)), out.data() + i * 2);
    return out;
}

// Size and time are whatever the caller passes and are not read from disk, so the path need not
// exist.
plx_models::PhotoPtr audio_info(const QString& path, std::int64_t size, double mtime) {
    return plx_models::make_photo({.path = path, .size = size, .mtime = mtime});
}

std::optional<QByteArray> FakeSigStore::get_media_sig(const QString& path, std::int64_t size, double mtime,
                                                      const QString& kind) {
    ++gets;
    if (throw_on_get) throw std::runtime_error("database is locked");
    const auto it = rows.find({path, kind});
    // A row whose size or time no longer matches counts as a miss but stays stored.
    if (it == rows.end() || it->second.size != size || !plx_const::mtime_same(it->second.mtime, mtime))
        return std::nullopt;
    return it->second.sig;
}

void FakeSigStore::set_media_sig(const QString& path, std::int64_t size, double mtime, const QString& kind,
                                 const QByteArray& sig) {
    ++sets;
    if (throw_on_set) throw std::runtime_error("disk I/O error");
    rows[{path, kind}] = {size, mtime, sig};
}

void FakeSigStore::put(const plx_models::PhotoInfo& info, const QByteArray& sig) {
    // Fills a row without touching the counters or the failure switches, so a test can prepare the
    // store first.
    rows[{info.path, QStringLiteral("audio_fp")}] = {info.size, info.mtime, sig};
}

bool FakeCapture::next_chunk(std::vector<std::int16_t>& samples, int& channels) {
    if (reads_) ++*reads_;
    // Has to come before the endless branch, where size() - 1 would wrap on an empty list. The
    // call that reports the end is counted as a read too.
    if (chunks_.empty()) return false;
    if (next_ >= chunks_.size()) {
        if (!endless_) return false;
        next_ = chunks_.size() - 1;
    }
    samples = chunks_[next_].samples;
    channels = chunks_[next_].channels;
    ++next_;
    return true;
}

// The last chunk may be shorter: 2500 samples at 1024 give 1024, 1024 and 452. `frames` must not
// be zero, or the loop would not advance, and samples have to lie within -1 to 1, as nothing
// clamps them.
std::vector<FakeCapture::Chunk> chunks_of(const std::vector<float>& mono, int channels, std::size_t frames) {
    std::vector<FakeCapture::Chunk> out;
    for (std::size_t at = 0; at < mono.size(); at += frames) {
        const std::size_t n = std::min(frames, mono.size() - at);
        FakeCapture::Chunk chunk{std::vector<std::int16_t>(n * std::size_t(channels)), channels};
        for (int c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < n; ++i)
                chunk.samples[std::size_t(c) * n + i] = std::int16_t(std::lround(mono[at + i] * 32767.0f));
        out.push_back(std::move(chunk));
    }
    return out;
}

std::unique_ptr<plx_platform::MediaAudioCapture> FakeMediaFramework::open(const QString& path) {
    opened << path;
    return opener ? opener(path) : nullptr;
}

}  // namespace plx_test

// libsndfile 1.2.0 does not free its Vorbis header state when an Ogg file
// ends inside its headers (vorbis_info_init without vorbis_info_clear): a few
// kilobytes per such file, which the truncation tests hit on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

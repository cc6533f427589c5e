// Writes starting inputs for the audio fuzz targets into <folder>/audio_file
// (an extension byte, then a short file of each format) and
// <folder>/audio_signal (a rate, then samples).

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// WriteOnly truncates, so a second run replaces the earlier seeds. A path that cannot be opened is
// skipped without a message, and main still returns 0.
void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Encodes by way of a temporary file that is read back and then removed. If libsndfile refuses the
// format, the result is empty and the seed holds the extension byte alone.
QByteArray encoded(int format, int rate, const std::vector<float>& mono) {
    const QString tmp = QDir::tempPath() + "/plx_audio_seed.tmp";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(tmp).constData(), SFM_WRITE, &info);
    if (!f) return {};
    sf_writef_float(f, mono.data(), sf_count_t(mono.size()));
    // Closing finishes the header and flushes the data, so it has to come before the file is read
    // back.
    sf_close(f);
    QFile in(tmp);
    in.open(QIODevice::ReadOnly);
    QByteArray out = in.readAll();
    in.remove();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(root + "/audio_file");
    QDir().mkpath(root + "/audio_signal");
    const int rate = 8000;
    // 8000 * 3 / 4 gives 6000 samples, three quarters of a second; a step of 0.35 radians per
    // sample is a tone near 446 Hz.
    std::vector<float> tone(rate * 3 / 4);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * float(std::sin(0.35 * double(i)));
    const struct {
        char ext;   // index into the target's extension table
        int format;
    } kinds[] = {{0, SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {2, SF_FORMAT_OGG | SF_FORMAT_VORBIS}, {3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                 {4, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, {5, SF_FORMAT_AU | SF_FORMAT_PCM_16},
                 {6, SF_FORMAT_CAF | SF_FORMAT_PCM_16}};
    for (const auto& k : kinds)
        write(root + QStringLiteral("/audio_file/seed%1").arg(int(k.ext)),
              QByteArray(1, k.ext) + encoded(k.format, rate, tone));
    // The samples stay the same and only the stated rate changes: at rate 1 the 6000 samples claim
    // 6000 seconds.
    for (const std::int32_t r : {8000, 16000, 44100, 1, 3}) {
        // The rate goes in as four bytes in the machine's own order, as the target copies them out
        // with memcpy.
        QByteArray bytes(reinterpret_cast<const char*>(&r), 4);
        bytes.append(reinterpret_cast<const char*>(tone.data()), qsizetype(tone.size() * 4));
        write(root + QStringLiteral("/audio_signal/rate%1").arg(r), bytes);
    }
    return 0;
}

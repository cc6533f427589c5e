// Any bytes given to the audio decoders and the tag reader, as a file of one
// of the formats they read, give a fingerprint, a key or nothing: no crash,
// no hang, no unbounded allocation. Input: one byte choosing the extension,
// then the file's bytes.

#include "engine/audio/audio_fingerprint.h"
#include "engine/audio/audio_tags.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const EXTS[] = {"wav", "flac", "ogg", "mp3", "aiff", "au", "caf", "opus"};
    if (size < 1) return 0;
    const QString path = QDir::tempPath() + QStringLiteral("/plx_fuzz_audio_%1 - song.").arg(::getpid()) +
                         QString::fromLatin1(EXTS[data[0] % 8]);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    (void)plx_media::_audio_fingerprint(path);
    (void)plx_media::_audio_tag_key(path);
    QFile::remove(path);
    return 0;
}

// libsndfile 1.2.0 does not free its Vorbis header state when an Ogg file
// ends inside its headers (vorbis_info_init without vorbis_info_clear).
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

// An audio file's tags through TagLib (audio_tags.h): one of the files the
// program reaches through its decoder module.

#include "engine/audio/audio_tags.h"

#include "platform/files.h"

#include <QFile>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

namespace plx_media::detail {

namespace {

// A TagLib stream over a descriptor we opened, under the file's own name so
// that TagLib picks the format by extension before it guesses by content.
class NamedFdStream final : public TagLib::FileStream {
public:
    NamedFdStream(int fd, QByteArray name) : TagLib::FileStream(fd, true), name_(std::move(name)) {}
    TagLib::FileName name() const override { return name_.constData(); }

private:
    QByteArray name_;
};

}  // namespace

std::optional<AudioTagRead> read_audio_tags(const QString& path) {
    try {
        QFile file;
        if (!plx_platform::open_regular_for_read(path, file)) return std::nullopt;
        const int fd = ::dup(file.handle());   // the stream closes its own copy
        if (fd < 0) return std::nullopt;
        NamedFdStream stream(fd, QFile::encodeName(path));
        if (!stream.isOpen()) return std::nullopt;
        TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
        if (ref.isNull()) return std::nullopt;
        AudioTagRead out;
        if (const TagLib::Tag* tag = ref.tag()) {
            out.title = QString::fromUtf8(tag->title().toCString(true));
            out.artist = QString::fromUtf8(tag->artist().toCString(true));
        }
        if (const TagLib::AudioProperties* props = ref.audioProperties()) {
            const int ms = props->lengthInMilliseconds();
            if (ms > 0) out.duration = ms / 1000.0;
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace plx_media::detail

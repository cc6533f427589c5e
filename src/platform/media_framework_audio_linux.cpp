#include "platform/media_framework_audio.h"
#include "platform/seam.h"

namespace plx_platform {
namespace {

// Media Foundation is a Windows service; nothing stands in for it here.
class LinuxMediaFrameworkAudio final : public MediaFrameworkAudio {
public:
    bool available() override { return false; }
    std::unique_ptr<MediaAudioCapture> open(const QString&) override { return nullptr; }
};

}  // namespace

MediaFrameworkAudio& media_framework_audio() { return Seam<MediaFrameworkAudio>::get<LinuxMediaFrameworkAudio>(); }

}  // namespace plx_platform

/*
 * Takes in no folders: a non-empty list is only logged by its count, and the answer stays 0.
 */
#include "ui/kit/host/launch_host.h"

#include "core/log.h"

namespace plx_ui {

int PlainLaunchHost::receive_folders(const QStringList& paths, bool) {
    if (!paths.isEmpty())
        PLX_DEBUG("stand-in: receive_folders is not built yet (%1 argument(s) not taken)", paths.size());
    return 0;
}

}  // namespace plx_ui

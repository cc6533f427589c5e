#include "app/start_up.h"

#include "app/cli_scan.h"
#include "app/roads.h"
#include "core/data_home.h"
#include "core/kinds.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_identity.h"
#include "core/number_text.h"
#include "engine/media/capability_checks.h"
#include "engine/media/media_sig_kinds.h"
#include "engine/video/video_signatures.h"
#include "platform/process.h"
#include "store/archive.h"
#include "store/store_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <clocale>
#include <optional>

namespace plovex {

void prepare_process() {
    // While no other thread reads the environment.
    plx_hashing::bound_video_probe();
    // libarchive and the C library lose non-ASCII names in the C locale.
    std::setlocale(LC_ALL, "");
    if (!std::setlocale(LC_CTYPE, nullptr) || QByteArray(std::setlocale(LC_CTYPE, nullptr)) == "C")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    plx_const::pin_numeric_locale();
    plx_const::apply_library_settings();
    // Static libraries drop registrations made by objects nobody references,
    // so every module's registrations are made here, by name.
    plx_media::register_capability_checks();
    plx_media::register_media_sig_kinds();
    plx_archive::install_member_access();
    // "cache encrypted" in the build identity: SQLCipher answering in this
    // process (not merely linked), and no store gone plain.
    plx_log::set_cache_fallback_reader([] { return std::optional<bool>(plx_cache::cache_is_unencrypted()); });
}

int run_entry(int& argc, char** argv) {
    if (is_pool_worker()) return run_pool_worker();

    // Before anything is written there: a data home other users can write
    // to is tightened or not used at all.
    plx_const::check_data_home();
    try {
        plx_const::migrate_app_data({}, {}, &plx_log::LOG());
    } catch (...) {
    }
    plx_log::setup_file_logging();
    plx_const::log_data_home_check();

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << decode_argument(argv[i]);
    if (wants_cli(arguments)) {
        // The answer does not matter: the run writes where the streams go.
        plx_platform::process_services().attach_parent_console();
        scan_ends_the_process();
        return run_cli(arguments);
    }
    return run_window(argc, argv);
}

}  // namespace plovex

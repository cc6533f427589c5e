#include "app/roads.h"
#include "core/kinds.h"
#include "core/number_text.h"
#include "engine/audio_fingerprint.h"
#include "engine/capability_checks.h"
#include "engine/related_facts.h"

#include <QString>
#include <QStringList>

#include <clocale>

int main(int argc, char** argv) {
    // libarchive and the C library lose non-ASCII names in the C locale.
    std::setlocale(LC_ALL, "");
    if (!std::setlocale(LC_CTYPE, nullptr) || QByteArray(std::setlocale(LC_CTYPE, nullptr)) == "C")
        std::setlocale(LC_CTYPE, "C.UTF-8");
    plx_const::pin_numeric_locale();
    plx_const::apply_library_settings();
    plx_media::register_capability_checks();
    plx_media::register_audio_sig_kinds();
    plx_related::register_related_sig_kinds();

    if (plovex::is_pool_worker()) return plovex::run_pool_worker();

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (plovex::wants_cli(arguments)) return plovex::run_cli(arguments);
    return plovex::run_window(argc, argv);
}

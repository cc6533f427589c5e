#include "app/crash_hooks.h"
#include "app/start_up.h"

int main(int argc, char** argv) {
    // First of all, so that a failure anywhere after this is reported.
    plovex::install_crash_hooks();
    return plovex::run_guarded_entry([&] {
        plovex::prepare_process();
        return plovex::run_entry(argc, argv);
    });
}

# The settings window's import of a chosen file: any bytes end in a refusal
# or in checked values. The import's own checks are instrumented; the
# sanitiser, the JSON reader and the tables it uses come in as libraries.
plx_fuzz_target(fuzz_settings_import ${CMAKE_CURRENT_LIST_DIR}/settings_import_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/ui/automation/settings_transfer.cpp)
target_link_libraries(fuzz_settings_import PRIVATE plx_ui_kit plx_ui_services plx_i18n plx_core)

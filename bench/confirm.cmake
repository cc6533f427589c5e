# The removal confirmation over a large removal, from construction to first
# paint, against its own data work alone (bench_confirm; offscreen).
add_executable(bench_confirm ${CMAKE_CURRENT_LIST_DIR}/confirm_dialog_bench.cpp)
target_include_directories(bench_confirm PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_confirm PRIVATE plx_ui_removal benchmark::benchmark)

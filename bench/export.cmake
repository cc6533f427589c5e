# The window's report export: CSV and JSON of 100,000 sets against the
# command-line report on the same sets in the same run, and the HTML page at
# its set limit with a warm thumbnail cache (bench_export, no arguments;
# offscreen).
add_executable(bench_export ${CMAKE_CURRENT_LIST_DIR}/export_bench.cpp)
target_include_directories(bench_export PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/automation)
target_link_libraries(bench_export PRIVATE plx_bench_block_meter plx_ui_automation plx_app benchmark::benchmark)

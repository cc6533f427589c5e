# The photo lookup over 250,000 generated records and the folder findings
# over 100,000 generated sets (bench_lookup, no arguments; offscreen; prints
# one table with the machine's load).
add_executable(bench_lookup ${CMAKE_CURRENT_LIST_DIR}/lookup_bench.cpp)
target_include_directories(bench_lookup PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_lookup PRIVATE plx_bench_block_meter plx_bench_results plx_ui_review)

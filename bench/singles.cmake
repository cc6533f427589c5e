# The Singles view over 250,000 scanned files of which 100,000 lie in no set
# (bench_singles, no arguments; offscreen; prints one table with the load).
add_executable(bench_singles ${CMAKE_CURRENT_LIST_DIR}/singles_bench.cpp)
target_include_directories(bench_singles PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_singles PRIVATE plx_bench_block_meter plx_ui_review)

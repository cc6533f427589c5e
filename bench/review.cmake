# A result entering the window: _on_done, the reclaimable counts with and
# without the hard-link reader, the unique-file count (bench_review, no
# arguments; offscreen). block_meter.* is the event-loop block meter later
# result benchmarks reuse: link plx_bench_block_meter.
add_library(plx_bench_block_meter STATIC ${CMAKE_CURRENT_LIST_DIR}/block_meter.cpp)
target_include_directories(plx_bench_block_meter PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plx_bench_block_meter PUBLIC Qt6::Core)

add_executable(bench_review ${CMAKE_CURRENT_LIST_DIR}/arrival_bench.cpp)
target_include_directories(bench_review PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_review PRIVATE plx_bench_block_meter plx_bench_results plx_ui_review benchmark::benchmark)

# The footer's summary and the set order over 100,000 sets (bench_footer, no
# arguments; offscreen; prints one table).
add_executable(bench_footer ${CMAKE_CURRENT_LIST_DIR}/footer_bench.cpp)
target_include_directories(bench_footer PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_footer PRIVATE plx_bench_block_meter plx_bench_results plx_ui_review)

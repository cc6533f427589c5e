# The bulk render of the remaining pages with real set cards, offscreen:
# per-set cost and heap peak at two result sizes, how soon a Cancel is seen,
# and the regroup's GUI time (bench_drain [sets | regroup]; prints one table).
# heap_meter.cpp counts every allocation in this executable.
add_executable(bench_drain ${CMAKE_CURRENT_LIST_DIR}/drain_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/heap_meter.cpp)
target_include_directories(bench_drain PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_drain PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)

# The result filters over 100,000 generated sets: the content test beside a
# plain search loop, one search keystroke's longest block, the filter pane's
# per-chip counts; and card virtualisation at 1,000, 10,000 and 100,000
# rendered sets, with no filter and with one that keeps nine sets in ten: a
# pass after a jump, a wheel step, the cards left built after scrolling top to
# bottom (bench_filters; offscreen; prints tables with the load).
add_executable(bench_filters ${CMAKE_CURRENT_LIST_DIR}/filters_bench.cpp)
target_include_directories(bench_filters PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_filters PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)

# The heap of a built set card (three file cards, tile M) against the heap of
# a virtual slot, first round and warm, with what Qt's tables keep from the
# first round set apart and a slope over twice the sets taken in a fresh
# process (bench_virt_heap [sets]; offscreen; prints one table).
# heap_meter.cpp counts every allocation in this executable.
add_executable(bench_virt_heap ${CMAKE_CURRENT_LIST_DIR}/virt_heap_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/heap_meter.cpp)
target_include_directories(bench_virt_heap PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_virt_heap PRIVATE plx_bench_results plx_ui_shell)

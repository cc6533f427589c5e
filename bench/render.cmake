# Paged rendering of set cards over 100,000 sets arriving through _on_done:
# the first page's time, the longest event-loop block through 20 more pages,
# the show-more and scroll checks per call, clearing many cards
# (bench_render [still]; offscreen; prints one table).
add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_include_directories(bench_render PRIVATE ${CMAKE_SOURCE_DIR}/tests/ui/review ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_render PRIVATE plx_bench_block_meter plx_bench_results plx_ui_shell)

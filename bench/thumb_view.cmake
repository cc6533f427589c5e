# The window's thumbnail queue over a viewport of tile-M file cards against
# its pool decoding the same generated JPEGs directly, and a full render
# every 100 ms while decodes run: the longest block, stale pictures, the
# queue state's numbers (bench_thumb_view [seconds]; offscreen; prints each
# row as taken).
add_executable(bench_thumb_view ${CMAKE_CURRENT_LIST_DIR}/thumb_view_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp)
target_include_directories(bench_thumb_view PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/engine/decode)
target_link_libraries(bench_thumb_view PRIVATE plx_bench_block_meter plx_ui_shell PkgConfig::JPEG)

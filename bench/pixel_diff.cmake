# The pixel difference of two 12 MP JPEG copies against the two reduced
# decodes alone, and the difference dialog's longest event-loop block from
# opening to the computed difference (bench_pixel_diff; offscreen; prints
# one table).
add_executable(bench_pixel_diff ${CMAKE_CURRENT_LIST_DIR}/pixel_diff_bench.cpp)
target_include_directories(bench_pixel_diff PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_pixel_diff PRIVATE plx_ui_cards plx_bench_block_meter)

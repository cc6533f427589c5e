# The per-file removal with the window's progress display (its dialog shown
# from the first file and the bulk bar) against the same loop that only lets
# the window handle its events, over identical trees.
add_executable(bench_removal_progress ${CMAKE_CURRENT_LIST_DIR}/removal_progress_bench.cpp)
target_include_directories(bench_removal_progress PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_removal_progress PRIVATE plx_ui_removal Qt6::Widgets benchmark::benchmark)

# The window's photo scan (real window, the scan worker it starts) beside the
# command line's scan of the same tree, stage by stage, with the rescan and
# the longest time the scan display stood still per stage
# (bench_window_scan TREE PLOVEX; bench/scripts/window_vs_cli_photos.sh).
add_executable(bench_window_scan ${CMAKE_CURRENT_LIST_DIR}/window_scan_bench.cpp)
target_include_directories(bench_window_scan PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(bench_window_scan PRIVATE plx_ui_shell)

# The folder tree: the size walker over 1,000,000 files against a plain
# std::filesystem size walk of the same tree, and the GUI thread's time to
# expand a folder of 10,000 sub-folders (bench_windows; offscreen).
add_executable(bench_windows ${CMAKE_CURRENT_LIST_DIR}/folder_tree_bench.cpp)
target_link_libraries(bench_windows PRIVATE plx_ui_windows benchmark::benchmark)

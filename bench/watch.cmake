# The folder watch: arming over 10,000 folders, the GUI thread's longest
# block under a burst of 10,000 new files, and the check that follows beside
# a plain scan (bench_watch [folders]; prints one table).
add_executable(bench_watch ${CMAKE_CURRENT_LIST_DIR}/watch_bench.cpp)
target_link_libraries(bench_watch PRIVATE plx_bench_block_meter plx_workers)

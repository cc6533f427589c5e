# The command-line report against writing its bytes from memory.
add_executable(bench_app ${CMAKE_CURRENT_LIST_DIR}/report_bench.cpp)
target_link_libraries(bench_app PRIVATE plx_app benchmark::benchmark_main)

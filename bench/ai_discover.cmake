# AI discovery: the scan's pass against the clustering alone, and the
# embedding pool against embedding in this process. The executable serves as
# its own pool worker, with a tiny test network in place of the model file.
add_executable(bench_ai_discover ${CMAKE_CURRENT_LIST_DIR}/ai_discover_bench.cpp)
target_link_libraries(bench_ai_discover PRIVATE plx_workers benchmark::benchmark)

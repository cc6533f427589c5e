# The JSON reader and writer against nlohmann-json (header-only) in one run.
add_executable(bench_json ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp)
target_link_libraries(bench_json PRIVATE plx_core benchmark::benchmark_main)

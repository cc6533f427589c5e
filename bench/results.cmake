# The result benchmarks share one generator of synthetic results
# (synthetic_results.h); later result benchmarks add their sources to
# bench_results or link plx_bench_results themselves.
add_library(plx_bench_results STATIC ${CMAKE_CURRENT_LIST_DIR}/synthetic_results.cpp)
target_include_directories(plx_bench_results PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plx_bench_results PUBLIC plx_core)

add_executable(bench_results ${CMAKE_CURRENT_LIST_DIR}/results_bench.cpp)
target_link_libraries(bench_results PRIVATE plx_bench_results plx_ui_results benchmark::benchmark_main)

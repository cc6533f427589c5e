# The protection test over 100,000 paths in 1,000 folders against the file
# keys alone (bench_protection).
add_executable(bench_protection ${CMAKE_CURRENT_LIST_DIR}/protection_bench.cpp)
target_include_directories(bench_protection PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_protection PRIVATE plx_ui_scan benchmark::benchmark_main)

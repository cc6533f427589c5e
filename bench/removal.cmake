# The routes by which a removed file leaves its folder, against plain renames.
add_executable(bench_removal ${CMAKE_CURRENT_LIST_DIR}/removal_bench.cpp)
target_link_libraries(bench_removal PRIVATE plx_ui_services benchmark::benchmark_main)

# The per-file removal against a plain trash loop, and the verified ZIP writer
# against an unverified one.
add_executable(bench_removal_runner ${CMAKE_CURRENT_LIST_DIR}/removal_runner_bench.cpp)
target_link_libraries(bench_removal_runner PRIVATE plx_ui_removal PkgConfig::LIBARCHIVE benchmark::benchmark_main)

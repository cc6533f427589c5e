# The routes by which a removed file leaves its folder, against plain renames.
add_executable(bench_removal ${CMAKE_CURRENT_LIST_DIR}/removal_bench.cpp)
target_link_libraries(bench_removal PRIVATE plx_ui_services benchmark::benchmark_main)

# The worker seam, measured on the real program.
add_executable(bench_platform ${CMAKE_CURRENT_LIST_DIR}/worker_round_trip_bench.cpp)
target_link_libraries(bench_platform PRIVATE plx_platform benchmark::benchmark_main)
add_dependencies(bench_platform plovex)
target_compile_definitions(bench_platform PRIVATE PLX_PLOVEX_EXE="$<TARGET_FILE:plovex>")

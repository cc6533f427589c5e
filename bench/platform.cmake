# The pool worker, measured on the real program; the tests' minimal pool
# drives it.
add_executable(bench_platform ${CMAKE_CURRENT_LIST_DIR}/worker_round_trip_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/pipeline/pool_driver.cpp)
target_include_directories(bench_platform PRIVATE ${CMAKE_SOURCE_DIR}/tests/pipeline)
target_link_libraries(bench_platform PRIVATE plx_workers Qt6::Gui benchmark::benchmark_main)
add_dependencies(bench_platform plovex)
target_compile_definitions(bench_platform PRIVATE PLX_PLOVEX_EXE="$<TARGET_FILE:plovex>")

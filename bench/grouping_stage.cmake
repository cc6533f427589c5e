# The grouping stage's write-back against the hash cache's own batched writes,
# and the video trim pass at its cap.
add_executable(bench_grouping_stage ${CMAKE_CURRENT_LIST_DIR}/grouping_stage_bench.cpp)
target_link_libraries(bench_grouping_stage PRIVATE plx_workers benchmark::benchmark_main)

# The per-file removal to the bin, each file checked against the file the
# scan saw and the copy that stays, against plain renames into a trash
# folder and a plain trash loop in the same run.
add_executable(bench_bin_identity ${CMAKE_CURRENT_LIST_DIR}/bin_identity_bench.cpp)
target_link_libraries(bench_bin_identity PRIVATE plx_ui_removal benchmark::benchmark_main)

# The results' folder filter over 100,000 sets against counting their parent
# folders alone (bench_folder_filter).
add_executable(bench_folder_filter ${CMAKE_CURRENT_LIST_DIR}/folder_filter_bench.cpp)
target_link_libraries(bench_folder_filter PRIVATE plx_ui_scan benchmark::benchmark_main)

# A video-heavy scan through the process pool: the workers' video decoders
# at one thread against OpenCV's default, in the same run. The executable
# serves as its own pool worker.
add_executable(bench_pool_video ${CMAKE_CURRENT_LIST_DIR}/pool_video_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/video/video_fixtures.cpp)
target_include_directories(bench_pool_video PRIVATE ${CMAKE_SOURCE_DIR}/tests
                           ${OpenCV_INCLUDE_DIRS})
target_link_libraries(bench_pool_video PRIVATE plx_workers ${OpenCV_LIBS} benchmark::benchmark)

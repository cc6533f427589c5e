# Signing videos against bare positioned reads of the same frames, on one
# core; the clips are written through OpenCV's FFmpeg writer on first run.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/video_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/video/video_fixtures.cpp)

# Thumbnails: a miss against decoding the whole file with QImageReader, a
# hit against a miss, peak memory of the decoder pool, and a prune of
# 100,000 files (bench_thumbs, no arguments; prints one table).
add_executable(bench_thumbs ${CMAKE_CURRENT_LIST_DIR}/thumbs_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/heap_meter.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_open_fixtures.cpp)
target_include_directories(bench_thumbs PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/engine/decode)
target_link_libraries(bench_thumbs PRIVATE plx_ui_thumbs PkgConfig::JPEG PkgConfig::HEIF PkgConfig::TIFF)

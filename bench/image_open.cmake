# Reduced decodes through the image opener against plain libjpeg-turbo, and
# the RAW preview against a development.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/image_open_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_open_fixtures.cpp)
target_link_libraries(bench_engine PRIVATE PkgConfig::TIFF)

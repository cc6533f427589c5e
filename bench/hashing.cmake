# Hashing of still images against a plain reduced JPEG decode.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hashing_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp)

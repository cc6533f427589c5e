# ORB verification against the two half-size decodes it needs, and the deep
# analysis against its full decode.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/deep_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/deep/deep_fixtures.cpp)

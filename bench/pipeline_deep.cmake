# The deep judge: ORB retries fetched ahead against one after another, and
# judging 10,000 sets without ORB.
target_sources(bench_pipeline PRIVATE ${CMAKE_CURRENT_LIST_DIR}/deep_judge_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/deep/deep_fixtures.cpp)
target_include_directories(bench_pipeline PRIVATE ${CMAKE_SOURCE_DIR}/tests)

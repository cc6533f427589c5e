# The audio pass: fingerprints against libsndfile's own read, the acoustic
# pass against its bare matrix products.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp)

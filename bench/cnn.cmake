# AI clustering over synthetic embeddings against the bare block products it
# is made of.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cnn_bench.cpp)

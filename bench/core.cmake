target_sources(bench_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/executor_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/file_identity_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/kinds_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/log_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/models_bench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/path_patterns_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/probes_bench.cpp)

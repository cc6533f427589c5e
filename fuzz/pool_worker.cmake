# The pool worker's task stream: frames and the record and argument codecs
# (seeds: any bytes; a frame is a 4-byte big-endian length and one CBOR item).
plx_fuzz_target(fuzz_pool_task ${CMAKE_CURRENT_LIST_DIR}/pool_task_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/pipeline/pool_frame.cpp ${CMAKE_SOURCE_DIR}/src/pipeline/pool_codec.cpp)
target_link_libraries(fuzz_pool_task PRIVATE plx_engine)   # analyze_one, which the task names

# The hash cache's row decoder (its SQL-facing half stays out).
plx_fuzz_target(fuzz_cache_row ${CMAKE_CURRENT_LIST_DIR}/cache_row_fuzz.cpp ${PLX_JSON_SOURCES}
                ${CMAKE_SOURCE_DIR}/src/store/cache_codec.cpp ${CMAKE_SOURCE_DIR}/src/store/cache_entry.cpp
                ${CMAKE_SOURCE_DIR}/src/core/digest.cpp)

# The legacy JSON cache's reader and writer (the in-memory fall-back's file).
plx_fuzz_target(fuzz_legacy_cache ${CMAKE_CURRENT_LIST_DIR}/legacy_cache_fuzz.cpp ${PLX_JSON_SOURCES}
                ${CMAKE_SOURCE_DIR}/src/store/memory_cache.cpp ${CMAKE_SOURCE_DIR}/src/store/cache_entry.cpp
                ${CMAKE_SOURCE_DIR}/src/store/cache_codec.cpp ${CMAKE_SOURCE_DIR}/src/core/digest.cpp)

# The saved results loader from bytes: envelope, JSON and validation are
# instrumented; the rest of the store comes from its library as built.
plx_fuzz_target(fuzz_saved_results ${CMAKE_CURRENT_LIST_DIR}/saved_results_fuzz.cpp ${PLX_JSON_SOURCES}
                ${CMAKE_SOURCE_DIR}/src/store/saved_results.cpp ${CMAKE_SOURCE_DIR}/src/store/saved_file.cpp
                ${CMAKE_SOURCE_DIR}/src/store/saved_results_items.cpp)
target_link_libraries(fuzz_saved_results PRIVATE plx_store)

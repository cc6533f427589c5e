# The pair test and every mode of the candidate index over small hostile
# libraries, checked against the candidate pairs worked out from the bands.
set(PLX_SIMILARITY_SOURCES ${CMAKE_SOURCE_DIR}/src/engine/match/similarity_pair.cpp
    ${CMAKE_SOURCE_DIR}/src/engine/match/similarity_index.cpp ${CMAKE_SOURCE_DIR}/src/engine/match/similarity_disk.cpp
    ${CMAKE_SOURCE_DIR}/src/engine/match/similarity_vector.cpp ${CMAKE_SOURCE_DIR}/src/engine/video/video_similarity.cpp)
plx_fuzz_target(fuzz_similarity ${CMAKE_CURRENT_LIST_DIR}/similarity_fuzz.cpp ${PLX_SIMILARITY_SOURCES})
target_link_libraries(fuzz_similarity PRIVATE plx_core plx_store plx_i18n)

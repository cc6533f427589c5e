# The EXIF date and GPS directory reader with the place and time converters
# and the signature payloads; fuzz_related_seeds writes starting inputs:
#   build-fuzz/fuzz/fuzz_related_seeds seeds/related && build-fuzz/fuzz/fuzz_related_exif corpus/ seeds/related
plx_fuzz_target(fuzz_related_exif ${CMAKE_CURRENT_LIST_DIR}/related_exif_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/core/tiff_reader.cpp ${CMAKE_SOURCE_DIR}/src/engine/related/related_values.cpp)
target_link_libraries(fuzz_related_exif PRIVATE plx_platform)   # the non-blocking file open

add_executable(fuzz_related_seeds ${CMAKE_CURRENT_LIST_DIR}/related_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/related/related_fixtures.cpp
               ${CMAKE_SOURCE_DIR}/tests/core/byte_fixtures.cpp ${CMAKE_SOURCE_DIR}/src/engine/related/related_values.cpp
               ${CMAKE_SOURCE_DIR}/src/core/tiff_reader.cpp)
target_include_directories(fuzz_related_seeds PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_related_seeds PRIVATE plx_platform Qt6::Gui)

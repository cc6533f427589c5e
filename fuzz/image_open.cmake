# The image opener: its JPEG, HEIF and QImageReader sources, the image type,
# and the EXIF orientation reader. The libraries behind it (libjpeg, libheif,
# Qt's image plugins) and the rest of the engine stay uninstrumented.
set(PLX_ENGINE_DIR ${CMAKE_SOURCE_DIR}/src/engine)
plx_fuzz_target(fuzz_image_open ${CMAKE_CURRENT_LIST_DIR}/image_open_fuzz.cpp ${PLX_ENGINE_DIR}/decode/exif_block.cpp
                ${PLX_ENGINE_DIR}/decode/jpeg_image.cpp ${PLX_ENGINE_DIR}/decode/pil_image.cpp ${PLX_ENGINE_DIR}/decode/image_open.cpp
                ${PLX_ENGINE_DIR}/decode/heif_image.cpp)
target_link_libraries(fuzz_image_open PRIVATE plx_engine Qt6::Gui PkgConfig::JPEG PkgConfig::HEIF)

add_executable(fuzz_image_seeds ${CMAKE_CURRENT_LIST_DIR}/image_open_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_open_fixtures.cpp)
target_include_directories(fuzz_image_seeds PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_image_seeds PRIVATE Qt6::Gui PkgConfig::JPEG PkgConfig::HEIF PkgConfig::TIFF)

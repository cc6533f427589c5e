# The image opener: its JPEG, HEIF and QImageReader sources, the image type,
# and the EXIF orientation reader. The libraries behind it (libjpeg, libheif,
# Qt's image plugins) and the rest of the engine stay uninstrumented.
set(PLX_ENGINE_DIR ${CMAKE_SOURCE_DIR}/src/engine)
plx_fuzz_target(fuzz_image_open ${CMAKE_CURRENT_LIST_DIR}/image_open_fuzz.cpp ${PLX_ENGINE_DIR}/exif_block.cpp
                ${PLX_ENGINE_DIR}/jpeg_image.cpp ${PLX_ENGINE_DIR}/pil_image.cpp ${PLX_ENGINE_DIR}/image_open.cpp
                ${PLX_ENGINE_DIR}/heif_image.cpp)
target_link_libraries(fuzz_image_open PRIVATE plx_engine Qt6::Gui PkgConfig::JPEG PkgConfig::HEIF)

add_executable(fuzz_image_seeds ${CMAKE_CURRENT_LIST_DIR}/image_open_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/image_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/engine/image_open_fixtures.cpp)
target_include_directories(fuzz_image_seeds PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/engine)
target_link_libraries(fuzz_image_seeds PRIVATE Qt6::Gui PkgConfig::JPEG PkgConfig::HEIF PkgConfig::TIFF)

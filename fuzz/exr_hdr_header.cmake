# The EXR and Radiance HDR header readers that decide, before OpenCV reads a
# pixel, how large a file says it is. OpenCV itself stays uninstrumented.
plx_fuzz_target(fuzz_exr_hdr_header ${CMAKE_CURRENT_LIST_DIR}/exr_hdr_header_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/engine/decode/exr_hdr_image.cpp)
target_include_directories(fuzz_exr_hdr_header PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(fuzz_exr_hdr_header PRIVATE plx_platform Qt6::Gui ${OpenCV_LIBS})

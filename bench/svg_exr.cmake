# Peak resident memory of SVG rendering and of the SVG, SVGZ and EXR
# refusals, each in a fresh process (bench_svg_exr_rss, no arguments).
add_executable(bench_svg_exr_rss ${CMAKE_CURRENT_LIST_DIR}/svg_exr_rss_bench.cpp)
target_include_directories(bench_svg_exr_rss PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(bench_svg_exr_rss PRIVATE plx_engine ZLIB::ZLIB ${OpenCV_LIBS})

# The SVG markup preparation: wide encodings to UTF-8, declared encodings
# decoded, outside references emptied. Qt's text decoders stay uninstrumented.
plx_fuzz_target(fuzz_svg_markup ${CMAKE_CURRENT_LIST_DIR}/svg_markup_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/engine/decode/svg_markup.cpp)

# File cards: building tiles at each size and list rows against a plain frame
# of the same child widgets under the same sheet; the card thumbnail job on
# the thumbnail pool against plain threads calling the decoder, cold and warm
# cache; the GUI thread's time per delivered result (bench_cards [files];
# offscreen; prints one table).
add_executable(bench_cards ${CMAKE_CURRENT_LIST_DIR}/cards_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/decode/image_fixtures.cpp)
target_include_directories(bench_cards PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/engine/decode)
target_link_libraries(bench_cards PRIVATE plx_ui_cards PkgConfig::JPEG)

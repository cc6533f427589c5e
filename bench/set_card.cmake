# Set cards: building a card of 3 tiles and one of more members than a card
# builds at once, one show-all batch, and applying automatic mode, against
# building the same file cards in a plain frame; the longest event-loop block
# of each (bench_set_card, offscreen, the application sheet; prints a table).
add_executable(bench_set_card ${CMAKE_CURRENT_LIST_DIR}/set_card_bench.cpp)
target_link_libraries(bench_set_card PRIVATE plx_bench_block_meter plx_bench_results plx_ui_cards)

# The live scan display under a 100,000-file signal stream: the real window
# and scan controller, scripted and real workers, longest event-loop block
# by the hang watchdog's timing and a 1 ms heartbeat, last-signal lag
# (bench_scan_signals [files] [rate]; offscreen).
add_executable(bench_scan_signals ${CMAKE_CURRENT_LIST_DIR}/scan_signals_bench.cpp)
target_link_libraries(bench_scan_signals PRIVATE plx_bench_block_meter plx_ui_shell)

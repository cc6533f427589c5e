# The report guard's decision on a file's first bytes
# (-dict=fuzz/report_guard.dict, seeds/report).
plx_fuzz_target(fuzz_report_guard ${CMAKE_CURRENT_LIST_DIR}/report_guard_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/app/report_head.cpp)

# The own ZIP central-directory and entry reader.
plx_fuzz_target(fuzz_zip_reader ${CMAKE_CURRENT_LIST_DIR}/zip_reader_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/store/zip_reader.cpp)
target_link_libraries(fuzz_zip_reader PRIVATE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA)

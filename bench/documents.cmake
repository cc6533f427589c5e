# The document pass: the simhash against the MD5 digests of its shingles
# alone, text extraction per format against reading the file's bytes, and
# the pair stage over 6,000 signatures against a bare population-count loop.
target_sources(bench_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/document_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/documents/document_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/store/archive_fixtures.cpp)
target_link_libraries(bench_engine PRIVATE PkgConfig::LIBARCHIVE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA)

# The archive reads and digests against libarchive reading the same members;
# the archive fixtures of the tests build the archives measured here.
target_sources(bench_store PRIVATE ${CMAKE_CURRENT_LIST_DIR}/archive_bench.cpp
               ${CMAKE_SOURCE_DIR}/tests/store/archive_fixtures.cpp)
target_link_libraries(bench_store PRIVATE PkgConfig::LIBARCHIVE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA)

# The document pass's own text readers over any bytes: the PDF stream scan,
# RTF and markup stripping, the DOCX and XLSX XML readers (alone and through
# a ZIP package), the tracked-deletion drop and the UTF-8/UTF-16 decoding.
# Qt, poppler and the store and core libraries stay uninstrumented.
plx_fuzz_target(fuzz_documents ${CMAKE_CURRENT_LIST_DIR}/document_text_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/engine/documents/document_text.cpp ${CMAKE_SOURCE_DIR}/src/engine/documents/document_office.cpp
                ${CMAKE_SOURCE_DIR}/src/engine/media/media_pass.cpp)
target_link_libraries(fuzz_documents PRIVATE plx_store plx_core plx_platform PkgConfig::POPPLER ZLIB::ZLIB)
# Starting inputs: a selector byte, then a hand-made document of that reader.
add_executable(fuzz_documents_seeds ${CMAKE_CURRENT_LIST_DIR}/document_seeds.cpp
               ${CMAKE_SOURCE_DIR}/tests/engine/documents/document_fixtures.cpp ${CMAKE_SOURCE_DIR}/tests/store/archive_fixtures.cpp)
target_include_directories(fuzz_documents_seeds PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(fuzz_documents_seeds PRIVATE Qt6::Gui PkgConfig::LIBARCHIVE ZLIB::ZLIB BZip2::BZip2 LibLZMA::LibLZMA)

# plx_module(<target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE file ...])
# One static library per source folder: every .cpp of the folder (and of its
# subfolders) belongs to it, so adding a file never means editing a list.
function(plx_module target)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(name IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  plx_reuse_pch(${target} src)
  set_property(GLOBAL APPEND PROPERTY PLX_LIBRARIES ${target})
endfunction()

# plx_decoders(<target> SOURCES file... [DEPS ...] [INCLUDES dir...])
# The files of <target> that call a decoding library (OpenCV, poppler, LibRaw,
# libheif, FFmpeg, TagLib) leave it for <target>_decoders, a static library
# that tests and benchmarks link as before (<target> links it). The program
# gets the same files from the decoder module instead (src/app/CMakeLists.txt),
# which it loads on first use, so that a start that decodes nothing maps none
# of those libraries.
function(plx_decoders target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  set(absolute)
  foreach(name IN LISTS ARG_SOURCES)
    list(APPEND absolute ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${absolute} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES SOURCES "${sources}")
  add_library(${target}_decoders STATIC ${absolute})
  target_include_directories(${target}_decoders PUBLIC ${CMAKE_SOURCE_DIR}/src PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${target}_decoders PUBLIC ${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target}_decoders PROPERTIES AUTOMOC OFF)
  plx_reuse_pch(${target}_decoders src)
  # Each needs the other: the light side calls the decoders, which call back.
  target_link_libraries(${target} PUBLIC ${target}_decoders)
  set_property(GLOBAL APPEND PROPERTY PLX_DECODER_SOURCES ${absolute})
  set_property(GLOBAL APPEND PROPERTY PLX_DECODER_DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY PLX_DECODER_INCLUDES ${ARG_INCLUDES})
endfunction()

# plx_test(<target> [LIBS ...])
# One GoogleTest executable per test folder; cases are discovered when ctest
# runs, which keeps the build from launching every test binary. Each case is
# labelled with its executable, so `ctest -L test_core` runs one suite.
function(plx_test target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} plx_test_support)
  plx_reuse_pch(${target} test)
  # Sanitizers slow the heaviest cases five to ten times.
  set(timeout 300)
  if(PLX_SANITIZE)
    set(timeout 1800)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${timeout} LABELS ${target})
endfunction()

# plx_test_plain_cpu(<target> [FILTER <gtest filter>])
# Registers the suite's cases (those FILTER matches, if given) once more,
# prefixed "plain_cpu." and labelled <target>_plain_cpu, with
# PLX_PLAIN_CPU=1: every vector path then takes its plain form, as on a
# processor without AVX2, AVX-512 or POPCNT.
function(plx_test_plain_cpu target)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  set(timeout 300)
  if(PLX_SANITIZE)
    set(timeout 1800)
  endif()
  set(filter)
  if(ARG_FILTER)
    set(filter TEST_FILTER ${ARG_FILTER})
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "plain_cpu." ${filter} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${timeout} LABELS ${target}_plain_cpu ENVIRONMENT PLX_PLAIN_CPU=1)
endfunction()

# ---- Precompiled headers ------------------------------------------------------
# Parsing the Qt, GoogleTest and standard headers costs every file 2 to 3 s of
# CPU. They are compiled twice per build instead: once for library code
# ("src") and once for tests ("test", GoogleTest on top), and every target
# reuses one of the two. GCC only: clang refuses a header made under other
# macro definitions. Off by default: GCC reads the whole header (100 to
# 170 MB) into every file, and on a loaded machine the system time that costs
# ate nearly all the parsing time saved (clean build, 2 jobs: 622 s CPU
# without, 597 s with).
option(PLX_PCH "Compile the common headers once and reuse them (GCC)" OFF)

set(PLX_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstdlib> <cstring> <deque> <exception> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <stdexcept> <string> <string_view>
  <thread> <type_traits> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap>
  <QObject> <QRegularExpression> <QSet> <QString> <QStringList> <QVariant>
  <QColor> <QImage>)
# Loading a header costs every file in proportion to its size (GCC touches
# nearly all of it), so it holds what most files use: gmock joins once tests
# use it widely. The printers every test file must see go in the header too:
# GCC takes a precompiled header only before any other code.
set(PLX_PCH_TEST_HEADERS <gtest/gtest.h> ${CMAKE_SOURCE_DIR}/tests/support/qt_printers.h)

# plx_add_pch(<src|test> LIBS ...)
# Makes the header of one kind. A header is only taken where every macro
# defined while making it is defined alike, so it is made with the usage
# requirements all its users share (Qt Core; GoogleTest for tests) and only
# the include folders of Qt Gui.
function(plx_add_pch kind)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT PLX_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(host plx_pch_${kind})
  set(stub ${CMAKE_BINARY_DIR}/pch/${kind}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Compiles the shared precompiled header; nothing else.\n")
  endif()
  add_library(${host} OBJECT ${stub})
  target_link_libraries(${host} PRIVATE ${ARG_LIBS})
  target_include_directories(${host} SYSTEM PRIVATE
                             $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
  set(headers ${PLX_PCH_HEADERS})
  if(kind STREQUAL "test")
    list(APPEND headers ${PLX_PCH_TEST_HEADERS})
  endif()
  target_precompile_headers(${host} PRIVATE ${headers})
  set_target_properties(${host} PROPERTIES AUTOMOC OFF)
endfunction()

# plx_reuse_pch(<target> <src|test>)
# For targets made without plx_module or plx_test (an executable beside its
# module, a support library). The Gui include folders keep a file compiling
# where GCC turns the header down (it then reads the headers themselves).
function(plx_reuse_pch target kind)
  if(TARGET plx_pch_${kind})
    target_precompile_headers(${target} REUSE_FROM plx_pch_${kind})
    target_include_directories(${target} SYSTEM PRIVATE
                               $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>)
    # Loading the header costs a second or more; the moc file of a target
    # without QObject classes is empty, and a real one pays its parse once.
    get_target_property(bin ${target} BINARY_DIR)
    set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp
                                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# The command line's argument parser, the quoted form of values and the
# decoding of argument bytes (seeds: any text; NUL separates arguments).
plx_fuzz_target(fuzz_cli_arguments ${CMAKE_CURRENT_LIST_DIR}/cli_arguments_fuzz.cpp
                ${CMAKE_SOURCE_DIR}/src/app/cli_parser.cpp ${CMAKE_SOURCE_DIR}/src/app/quoted.cpp
                ${CMAKE_SOURCE_DIR}/src/app/argument_text.cpp)

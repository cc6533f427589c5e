# The audio fingerprint over any signal, and the audio decoders and tag reader
# over any file; the libraries behind them stay uninstrumented.
set(PLX_AUDIO_SOURCES ${CMAKE_SOURCE_DIR}/src/engine/audio/audio_decode.cpp ${CMAKE_SOURCE_DIR}/src/engine/audio/audio_fingerprint.cpp
    ${CMAKE_SOURCE_DIR}/src/engine/media/media_pass.cpp)
plx_fuzz_target(fuzz_audio_signal ${CMAKE_CURRENT_LIST_DIR}/audio_signal_fuzz.cpp ${PLX_AUDIO_SOURCES})
target_link_libraries(fuzz_audio_signal PRIVATE plx_core PkgConfig::SNDFILE)
plx_fuzz_target(fuzz_audio_file ${CMAKE_CURRENT_LIST_DIR}/audio_file_fuzz.cpp ${PLX_AUDIO_SOURCES} ${CMAKE_SOURCE_DIR}/src/engine/audio/audio_tags.cpp)
target_link_libraries(fuzz_audio_file PRIVATE plx_core PkgConfig::SNDFILE PkgConfig::TAGLIB)
add_executable(fuzz_audio_seeds ${CMAKE_CURRENT_LIST_DIR}/audio_seeds.cpp)
target_link_libraries(fuzz_audio_seeds PRIVATE Qt6::Core PkgConfig::SNDFILE)

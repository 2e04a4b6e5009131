# Installs the build, moves the installation, builds the examples against the moved package as
# a program outside this tree would be built (with CMake, from a C++ and from a C project that
# name no language standard, and with pkg-config, as the README says), shared and static, and
# checks their output against mpadec's on a stream with an ID3v2 tag and a LAME tag: every WAV
# file must equal mpadec's, and so must the push decoder's raw PCM from a pipe; a clip read by
# seeking must equal that stretch of mpadec's PCM, and the peak level read from floats must
# count mpadec's sample frames.
#   BUILD_DIR  the build tree   PREFIX  where to install   EXAMPLES_DIR  examples/
#   STREAM     the stream       FLAGS   compiler flags for the examples
#   CC  CXX    the compilers, for building with pkg-config's flags
#   C_PROJECT  the C project's folder   README  the README, whose pkg-config line is run
include(${CMAKE_CURRENT_LIST_DIR}/package_test_steps.cmake)

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}/staged)
file(RENAME ${PREFIX}/staged ${PREFIX}/moved)
set(installed ${PREFIX}/moved)
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})

run(${CMAKE_COMMAND} -S ${EXAMPLES_DIR} -B ${work}/examples -DCMAKE_PREFIX_PATH=${installed}
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_C_FLAGS=${FLAGS}")
run(${CMAKE_COMMAND} --build ${work}/examples)

run(${installed}/bin/mpadec --quiet ${STREAM} -o ${work}/expected.wav)
run(${installed}/bin/mpadec --quiet --format raw ${STREAM} -o ${work}/expected.raw)

run(${work}/examples/decode_to_wav ${STREAM} ${work}/cpp.wav)
expect_same_file(${work}/expected.wav ${work}/cpp.wav)
run(${work}/examples/decode_to_wav_c ${STREAM} ${work}/c.wav)
expect_same_file(${work}/expected.wav ${work}/c.wav)

run(${CMAKE_COMMAND} -S ${C_PROJECT} -B ${work}/c_project -DCMAKE_PREFIX_PATH=${installed}
  "-DCMAKE_C_FLAGS=${FLAGS}" -DEXAMPLES_DIR=${EXAMPLES_DIR})
run(${CMAKE_COMMAND} --build ${work}/c_project)
# The static one lies outside the installation, which was moved: MPA_ADDON names the add-on.
set(ENV{MPA_ADDON} ${installed}/lib/mpeg-audio-decoder/audio_decoder_addon.so)
foreach(program decode_shared decode_static)
  run(${work}/c_project/${program} ${STREAM} ${work}/${program}.wav)
  expect_same_file(${work}/expected.wav ${work}/${program}.wav)
endforeach()
unset(ENV{MPA_ADDON})
run(${work}/c_project/library_names_only)
# A C program built with pkg-config's flags alone.
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${installed}/lib/pkgconfig)
foreach(query cflags libs)
  execute_process(COMMAND ${PKG_CONFIG} --${query} mpeg-audio-decoder OUTPUT_VARIABLE ${query}
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(${query} UNIX_COMMAND "${${query}}")
endforeach()
execute_process(COMMAND ${PKG_CONFIG} --variable=libdir mpeg-audio-decoder OUTPUT_VARIABLE libdir
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flag_list UNIX_COMMAND "${FLAGS}")
run(${CC} ${flag_list} ${cflags} ${EXAMPLES_DIR}/decode_to_wav.c -o ${work}/pkg_config_c ${libs}
  -Wl,-rpath,${libdir})
run(${work}/pkg_config_c ${STREAM} ${work}/pkg_config.wav)
expect_same_file(${work}/expected.wav ${work}/pkg_config.wav)
# The same linked statically, with what Libs.private adds.
execute_process(COMMAND ${PKG_CONFIG} --static --libs mpeg-audio-decoder OUTPUT_VARIABLE static_libs
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "-lmpeg-audio-decoder" "-l:libmpeg-audio-decoder.a" static_libs "${static_libs}")
separate_arguments(static_libs UNIX_COMMAND "${static_libs}")
run(${CC} ${flag_list} ${cflags} ${EXAMPLES_DIR}/decode_to_wav.c -o ${work}/pkg_config_c_static
  ${static_libs})
set(ENV{MPA_ADDON} ${installed}/lib/mpeg-audio-decoder/audio_decoder_addon.so)
run(${work}/pkg_config_c_static ${STREAM} ${work}/pkg_config_static.wav)
unset(ENV{MPA_ADDON})
expect_same_file(${work}/expected.wav ${work}/pkg_config_static.wav)
# The README's pkg-config line for the C++ example, run as printed in a folder that holds it.
file(STRINGS ${README} readme_line REGEX "^    c\\+\\+ .*pkg-config")
string(STRIP "${readme_line}" readme_line)
if(NOT readme_line)
  message(FATAL_ERROR "the README shows no pkg-config line for the C++ example")
endif()
file(MAKE_DIRECTORY ${work}/readme)
file(COPY ${EXAMPLES_DIR}/decode_to_wav.cpp DESTINATION ${work}/readme)
execute_process(COMMAND sh -c "${readme_line} ${FLAGS}" WORKING_DIRECTORY ${work}/readme
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README's line failed (${status}): ${readme_line}")
endif()
run(${work}/readme/a.out ${STREAM} ${work}/readme.wav)
expect_same_file(${work}/expected.wav ${work}/readme.wav)

# The static library finds the add-on from the program's place in the (moved) installation,
# and wherever the program lies where MPA_ADDON names it.
foreach(program decode_to_wav_static decode_to_wav_c_static)
  file(COPY ${work}/examples/${program} DESTINATION ${installed}/bin)
  run(${installed}/bin/${program} ${STREAM} ${work}/${program}.wav)
  expect_same_file(${work}/expected.wav ${work}/${program}.wav)
  set(ENV{MPA_ADDON} ${installed}/lib/mpeg-audio-decoder/audio_decoder_addon.so)
  run(${work}/examples/${program} ${STREAM} ${work}/${program}_named.wav)
  expect_same_file(${work}/expected.wav ${work}/${program}_named.wav)
  unset(ENV{MPA_ADDON})
endforeach()

# The stream through a pipe as the push decoder is fed it, as raw PCM.
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${STREAM}
  COMMAND ${work}/examples/push_decode OUTPUT_FILE ${work}/pushed.raw
  COMMAND_ERROR_IS_FATAL ANY)
expect_same_file(${work}/expected.raw ${work}/pushed.raw)

# 20000 sample frames from sample 100000 on, stereo 16-bit: 4 bytes each.
run(${work}/examples/read_clip ${STREAM} 100000 20000 ${work}/clip.pcm)
file(READ ${work}/expected.raw expected_clip OFFSET 400000 LIMIT 80000 HEX)
file(READ ${work}/clip.pcm clip HEX)
string(LENGTH "${clip}" clip_length)
if(NOT clip_length EQUAL 160000 OR NOT clip STREQUAL expected_clip)
  message(FATAL_ERROR "the clip read by seeking is not that stretch of mpadec's PCM")
endif()

# The stream's peak, from its floats, among as many sample frames as mpadec writes.
execute_process(COMMAND ${work}/examples/peak_level ${STREAM} OUTPUT_VARIABLE peak
  RESULT_VARIABLE status)
file(SIZE ${work}/expected.raw raw_bytes)
math(EXPR raw_frames "${raw_bytes} / 4")
if(NOT status EQUAL 0 OR
   NOT peak MATCHES "^peak: -?[0-9]+\\.[0-9][0-9] dBFS at sample frame [0-9]+ of ${raw_frames}\n$")
  message(FATAL_ERROR "peak_level says '${peak}' (status ${status}), not the peak among "
    "${raw_frames} sample frames")
endif()

# Installs the build into a prefix of its own, sees mpadec's manual page and bash completion
# installed, decodes a stream with the installed mpadec, finds the add-on through pkg-config,
# and decodes the same stream with a host program built against the installed CMake package:
# both must give the build tree's PCM.
#   BUILD_DIR  the build tree       PREFIX     where to install
#   STREAM     a stream to decode   HOST_DIR   this folder     CXX_FLAGS  flags for the host
include(${CMAKE_CURRENT_LIST_DIR}/package_test_steps.cmake)

file(REMOVE_RECURSE ${PREFIX})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})

foreach(installed share/man/man1/mpadec.1 share/bash-completion/completions/mpadec)
  if(NOT EXISTS ${PREFIX}/${installed})
    message(FATAL_ERROR "${installed} is not installed")
  endif()
endforeach()

# Truncated: the add-on's own samples, which the host below writes.
run(${BUILD_DIR}/mpadec --quiet --no-gapless --truncate ${STREAM} -o ${work}/expected.raw)
run(${PREFIX}/bin/mpadec --quiet --no-gapless --truncate ${STREAM} -o ${work}/installed.raw)
expect_same_file(${work}/expected.raw ${work}/installed.raw)
# The installed mpadec finds its tag reader, which --info loads.
run(${PREFIX}/bin/mpadec --info ${STREAM})

find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --variable=addondir mpeg-audio-decoder
  OUTPUT_VARIABLE addondir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${addondir}/audio_decoder_addon.so)
  message(FATAL_ERROR "pkg-config's addondir ${addondir} holds no add-on image")
endif()

run(${CMAKE_COMMAND} -S ${HOST_DIR} -B ${work}/host -DCMAKE_PREFIX_PATH=${PREFIX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${work}/host)
run(${work}/host/host ${STREAM} ${work}/host.raw)
expect_same_file(${work}/expected.raw ${work}/host.raw)

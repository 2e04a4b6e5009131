# What `cmake --install` puts where: mpadec with its manual page and bash completion, the
# add-on image and mpadec's tag reader in a folder of their own, the library (shared and
# static) and the headers a program includes, and the files that tell pkg-config and CMake
# where they lie.
include(CMakePackageConfigHelpers)

# The library's headers under include/mpeg-audio-decoder/, included by that name; the add-on
# host's header, with the platform's types (status_t, B_OK, ...), in a folder of its own
# below, which only MpegAudioDecoder::addon puts on the include path.
set(MPA_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/mpeg-audio-decoder)
set(MPA_ADDON_INCLUDE_INSTALL_DIR ${MPA_INCLUDE_INSTALL_DIR}/addon)
set(MPA_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MpegAudioDecoder)
set(MPA_PKGCONFIG_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(MPA_TOOLS)
  install(TARGETS mpadec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/tools/share/mpadec.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/share/mpadec.bash RENAME mpadec
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(TARGETS mpadec_tag_reader LIBRARY DESTINATION ${MPA_ADDON_INSTALL_DIR})
endif()
install(TARGETS audio_decoder_addon LIBRARY DESTINATION ${MPA_ADDON_INSTALL_DIR})
install(TARGETS mpeg_audio_shared mpeg_audio_static EXPORT MpegAudioDecoderTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT MpegAudioDecoderTargets NAMESPACE MpegAudioDecoder::
  DESTINATION ${MPA_CMAKE_INSTALL_DIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/host/include/mpeg-audio-decoder/mpeg_audio.h
  ${PROJECT_SOURCE_DIR}/host/include/mpeg-audio-decoder/mpeg_audio.hpp
  DESTINATION ${MPA_INCLUDE_INSTALL_DIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/addon/audio_decoder_addon.h
  ${PROJECT_SOURCE_DIR}/engine/frame_fault.h
  ${PROJECT_SOURCE_DIR}/platform/media_defs.h
  ${PROJECT_SOURCE_DIR}/platform/support_defs.h
  DESTINATION ${MPA_ADDON_INCLUDE_INSTALL_DIR})

set_target_properties(mpeg_audio_shared PROPERTIES EXPORT_NAME library)
set_target_properties(mpeg_audio_static PROPERTIES EXPORT_NAME library_static)

# The pkg-config file finds the prefix from its own place too.
file(RELATIVE_PATH prefix_from_pkgconfig ${CMAKE_INSTALL_PREFIX}/${MPA_PKGCONFIG_INSTALL_DIR}
  ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" prefix_from_pkgconfig "${prefix_from_pkgconfig}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mpeg-audio-decoder.pc.in
  ${PROJECT_BINARY_DIR}/mpeg-audio-decoder.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/mpeg-audio-decoder.pc DESTINATION ${MPA_PKGCONFIG_INSTALL_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MpegAudioDecoderConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MpegAudioDecoderConfig.cmake
  INSTALL_DESTINATION ${MPA_CMAKE_INSTALL_DIR}
  PATH_VARS MPA_ADDON_INSTALL_DIR MPA_ADDON_INCLUDE_INSTALL_DIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MpegAudioDecoderConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/MpegAudioDecoderConfig.cmake
  ${PROJECT_BINARY_DIR}/MpegAudioDecoderConfigVersion.cmake
  DESTINATION ${MPA_CMAKE_INSTALL_DIR})

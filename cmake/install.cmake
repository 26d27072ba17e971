# Installed like a desktop program: the program keeps the build folder's layout in a folder of its
# own under lib/ (the engine resolves data/ against the executable's folder, and every library
# finds the others through an $ORIGIN-relative RPATH), bin/ holds a link to it, and share/ holds
# the desktop entry, its icon and the metadata. `cmake --install` and the Debian package
# (scripts/package.sh) use the same rules.
include(GNUInstallDirs)

set(MIREVALE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/mirevale")
set(MIREVALE_LINUX_RESOURCES "${CMAKE_SOURCE_DIR}/host/linux/resources")

set(MIREVALE_INSTALLED_BESIDE_PROGRAM
  mirevale_app tavolt_engine
  file_selector_plugin secure_storage_plugin
  video_libraries_plugin video_libraries_mpv video_output_plugin video_output_mpv
  text_to_speech_plugin text_to_speech_qt audio_recorder_plugin audio_recording_qt)
set(MIREVALE_INSTALLED_IN_DATA app_entry app)

# The installed copies keep the RPATH the build gives each of them: the layout is the same.
foreach(target ${MIREVALE_INSTALLED_BESIDE_PROGRAM} ${MIREVALE_INSTALLED_IN_DATA})
  get_target_property(rpath ${target} BUILD_RPATH)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endforeach()

install(TARGETS ${MIREVALE_INSTALLED_BESIDE_PROGRAM}
        RUNTIME DESTINATION ${MIREVALE_INSTALL_DIR}
        LIBRARY DESTINATION ${MIREVALE_INSTALL_DIR}
        NAMELINK_SKIP)
install(TARGETS ${MIREVALE_INSTALLED_IN_DATA} LIBRARY DESTINATION ${MIREVALE_INSTALL_DIR}/data)
# The icon font is the system's (the package depends on it): a link, not a second copy.
install(CODE "
  set(fonts \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MIREVALE_INSTALL_DIR}/data/tavolt_assets/fonts\")
  file(MAKE_DIRECTORY \"\${fonts}\")
  file(CREATE_LINK /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
       \"\${fonts}/MaterialIcons-Regular.ttf\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${fonts}/MaterialIcons-Regular.ttf\")")

# bin/mirevale: a relative link, so the program's folder is the link's target wherever the prefix is.
file(RELATIVE_PATH MIREVALE_PROGRAM_LINK "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${MIREVALE_INSTALL_DIR}/mirevale_app")
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${MIREVALE_PROGRAM_LINK}\" \"\${bin}/mirevale\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${bin}/mirevale\")")

install(FILES ${MIREVALE_LINUX_RESOURCES}/${MIREVALE_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MIREVALE_LINUX_RESOURCES}/${MIREVALE_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${MIREVALE_LINUX_RESOURCES}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The Debian package, from a Release build configured with -DCMAKE_INSTALL_PREFIX=/usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirevale)
set(CPACK_PACKAGE_VERSION "${MIREVALE_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "Mirevale")
set(CPACK_PACKAGE_CONTACT "Mirevale <support@mirevale.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "English learning with a Chinese interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Online courses from the learning service, and the learner's own audio and video files studied sentence by sentence, offline.")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
# Loaded at run time rather than linked: the fonts, Qt's speech engine, SVG and Chinese texts for
# its own dialogs, and OpenSSL for Qt's TLS.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-cjk, fonts-material-design-icons-iconfont, qt6-speech-flite-plugin, libqt6svg6, qt6-translations-l10n, libssl3")
# The secure store needs a Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
include(CPack)

# The test that installs the build into a prefix of its own.
if(TARGET test_host)
  target_compile_definitions(test_host PRIVATE MIREVALE_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                               MIREVALE_CMAKE_COMMAND="${CMAKE_COMMAND}")
endif()

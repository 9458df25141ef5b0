# `cmake --install` and the Debian package (`cpack -G DEB` in the build folder).
# The installed program finds its desktop entry in ../share/applications and so knows it
# must not write beside itself (src/core/utils/program_folders.h).
include(GNUInstallDirs)

set(OMBRIX_PACKAGE_NAME ombrix)
set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)

install(TARGETS ombrix-recorder RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${packaging}/ombrix-recorder.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/ombrix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${packaging}/ombrix.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${OMBRIX_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${doc_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${doc_dir}/docs FILES_MATCHING PATTERN "*.png")
# A user unit: it runs as the user, in the user's data folder. Its paths are written at
# install time, when the prefix is known (the package's /usr differs from the default).
set(unit ${PROJECT_BINARY_DIR}/packaging/ombrix-serve.service)
install(CODE "
  set(OMBRIX_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/ombrix-recorder\")
  set(OMBRIX_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${doc_dir}\")
  configure_file(\"${packaging}/ombrix-serve.service.in\" \"${unit}\" @ONLY)
")
install(FILES ${unit} DESTINATION lib/systemd/user)

set(CPACK_PACKAGE_NAME ${OMBRIX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ombrix")
set(CPACK_PACKAGE_CONTACT "Ombrix developers <dev@ombrix.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Douyin live stream recorder")
set(CPACK_PACKAGE_DESCRIPTION "Watches a list of Douyin streamers and records their live broadcasts with \
ffmpeg: a desktop window (GTK + WebKitGTK), or a headless mode that serves the same page \
over HTTP, also as a systemd user service (ombrix-serve).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ombrix.app/")
# The libraries the program links, as dpkg-shlibdeps finds them, plus the two programs it runs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "chromium, ffmpeg")
# The window plays recordings through WebKitGTK's GStreamer: H.264 and AAC decoders
# (libav), the MP4 and FLV demuxers (good), the parsers (bad). Without them an MP4 shows
# a black box; apt installs recommended packages by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad")
include(CPack)

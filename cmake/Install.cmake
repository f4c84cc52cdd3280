# The installed bundle and its Debian package.
#
#   <prefix>/lib/quorvanta/   the four programs, libpdfium.so, visioncpp/bin/vision-cli
#                             and models/: everything a program looks for beside itself
#   <prefix>/bin/             links to quorvanta and quorvanta-desktop
#   <prefix>/share/           launcher entry, icons, AppStream metainfo, man page,
#                             bash completion, copyright
#
# `cmake --install build/release` (DESTDIR and --prefix as usual; default
# /usr/local) lays it out; `cpack -G DEB` in the build folder packs it for /usr.
include(GNUInstallDirs)

set(QV_BUNDLE_DIR lib/quorvanta)
set(QV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

foreach(program IN ITEMS quorvanta quorvanta-desktop quorvanta-doc-helper quorvanta-svg-helper)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${QV_BUNDLE_DIR})
  endif()
endforeach()
if(TARGET pdfium)
  install(TARGETS pdfium LIBRARY DESTINATION ${QV_BUNDLE_DIR})
endif()
if(TARGET vision-cli)
  install(TARGETS vision-cli RUNTIME DESTINATION ${QV_BUNDLE_DIR}/visioncpp/bin)
endif()
# The background-removal model, when scripts/setup fetched it.
install(FILES ${CMAKE_BINARY_DIR}/bin/models/isnet-fp32.onnx DESTINATION ${QV_BUNDLE_DIR}/models OPTIONAL)

# The programs find their helpers through /proc/self/exe, which resolves the
# links in bin/ to the bundle.
foreach(program IN ITEMS quorvanta quorvanta-desktop)
  if(TARGET ${program})
    install(CODE "
      set(bin_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(MAKE_DIRECTORY \"\${bin_dir}\")
      file(REMOVE \"\${bin_dir}/${program}\")
      file(CREATE_LINK \"../${QV_BUNDLE_DIR}/${program}\" \"\${bin_dir}/${program}\" SYMBOLIC)
      message(STATUS \"Installing: \${bin_dir}/${program} -> ../${QV_BUNDLE_DIR}/${program}\")")
  endif()
endforeach()

install(FILES ${QV_PACKAGING_DIR}/quorvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${QV_PACKAGING_DIR}/org.quorvanta.Quorvanta.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${QV_PACKAGING_DIR}/quorvanta.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${QV_PACKAGING_DIR}/quorvanta.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${QV_PACKAGING_DIR}/quorvanta.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quorvanta)
install(FILES ${QV_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man page, written from the built program's own help, and the
# changelog, both compressed as Debian wants them. Built with the programs
# of optimised builds only: a sanitizer build has no use for them.
if(TARGET quorvanta AND NOT QV_SANITIZE)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(man_page ${CMAKE_BINARY_DIR}/share/quorvanta.1.gz)
  set(desktop_man_page ${CMAKE_BINARY_DIR}/share/quorvanta-desktop.1.gz)
  set(changelog ${CMAKE_BINARY_DIR}/share/changelog.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/man-page $<TARGET_FILE:quorvanta> ${man_page}
    DEPENDS quorvanta ${CMAKE_SOURCE_DIR}/scripts/man-page
    COMMENT "Writing the quorvanta man page from its help")
  add_custom_command(OUTPUT ${desktop_man_page}
    COMMAND gzip -9nc ${QV_PACKAGING_DIR}/quorvanta-desktop.1 > ${desktop_man_page}
    DEPENDS ${QV_PACKAGING_DIR}/quorvanta-desktop.1)
  add_custom_command(OUTPUT ${changelog}
    COMMAND gzip -9nc ${QV_PACKAGING_DIR}/changelog > ${changelog}
    DEPENDS ${QV_PACKAGING_DIR}/changelog)
  add_custom_target(quorvanta-share ALL DEPENDS ${man_page} ${desktop_man_page} ${changelog})
  install(FILES ${man_page} ${desktop_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Debian package: runtime libraries from dpkg-shlibdeps, the outside
# programs the engines start from scripts/debian-packages.txt.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvanta")
set(CPACK_PACKAGE_CONTACT "Quorvanta developers <developers@quorvanta.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline file conversions and tools for the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvanta converts between formats and runs tools on images, audio, video,\nPDFs, documents and archives, entirely on the computer, from a desktop\nwindow (quorvanta-desktop) or the command line (quorvanta). Every input is\nchecked again before it is read, outputs are written under free names and\nnothing existing is ever overwritten.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvanta.org")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The codec libraries the programs open on first use (Dependencies.cmake) are
# not among the executables' ELF needs, so dpkg-shlibdeps cannot see them:
# the packages that ship the files the build found are named here.
set(runtime_packages "")
get_property(runtime_files GLOBAL PROPERTY QV_RUNTIME_LIBRARY_FILES)
foreach(file IN LISTS runtime_files)
  execute_process(COMMAND dpkg-query -S "${file}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND owner MATCHES "^([^:, ]+)")
    string(APPEND runtime_packages ", ${CMAKE_MATCH_1}")
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, libarchive-tools, xdg-utils${runtime_packages}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "tesseract-ocr, tesseract-ocr-eng, pandoc, xclip, zenity, libcanberra0, libcanberra-pulse, sound-theme-freedesktop, libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

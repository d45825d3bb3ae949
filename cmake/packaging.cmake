# Without the program there is nothing to package.
if(NOT QEM274_BUILD_GUI)
    return()
endif()

# The Debian package: cpack -G DEB in a build directory (tools/package-test.sh does it from the
# release preset). Its run-time dependencies come from dpkg-shlibdeps, which reads the libraries
# the installed executable links, so they follow the Qt the build used instead of a hand-kept
# list that drifts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qem274-inifiles)
set(CPACK_PACKAGE_VENDOR "QEM274 developers")
set(CPACK_PACKAGE_CONTACT "QEM274 developers <qem274@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop demonstrator of program state kept in an INI file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The first line is the summary; Debian wants the rest indented by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
 One window with two edit fields for whole-number terms shows their sum and product,
 updated at every keystroke with 32-bit wrapping arithmetic. The terms and the window's
 position and size are kept in IniFileDemoIni.txt in the working directory, read when the
 window first gets the focus and written by its save button and whenever it closes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform plugin ships with libQt6Gui's package, which the dependencies already name.
# A Wayland session without XWayland needs Qt's Wayland plugin, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)

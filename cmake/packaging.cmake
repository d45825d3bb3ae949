# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# Without the program there is nothing to package.
if(NOT QEM274_BUILD_GUI)
    return()
endif()

# Who answers for the package, and where docs/ of this release is published (the AppStream
# screenshots point there). Both defaults lie under example.org, a domain reserved for examples
# that reaches no one: whoever publishes the package sets the real ones.
set(QEM274_PACKAGE_MAINTAINER "QEM274 developers <qem274@example.org>" CACHE STRING
    "The Maintainer of the Debian package, with a mail address")
set(QEM274_SCREENSHOT_BASE_URL "https://qem274.example.org/docs" CACHE STRING
    "The web address of the folder that holds the screenshots of docs/")

# The changelog, the manual page and the AppStream release list name the version by hand, since
# each is a record of a release; a version bump without them is a mistake caught here.
set(qem274_packaging ${PROJECT_SOURCE_DIR}/packaging)
foreach(entry "changelog.in|^qem274-inifiles \\(([^)]+)\\)"
              "qem274_inifiles.1|^\\.TH [^\"]+\"qem274-inifiles ([^\"]+)\""
              "qem274_inifiles.metainfo.xml.in|<release version=\"([^\"]+)\"")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 pattern)
    file(STRINGS ${qem274_packaging}/${file} line REGEX "${pattern}" LIMIT_COUNT 1)
    string(REGEX MATCH "${pattern}" line "${line}")
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/${file} names version '${CMAKE_MATCH_1}' as the newest, "
            "the project is ${PROJECT_VERSION}: add the release there")
    endif()
endforeach()

# The files that go with the program: a manual page and a changelog compressed as Debian wants
# them (gzip -9, no name or time stamp inside, so the bytes depend on the text alone), the
# copyright file and the AppStream metadata that software centres read.
set(qem274_package_dir ${PROJECT_BINARY_DIR}/packaging)
set(QEM274_METAINFO_ID org.example.qem274_inifiles)
configure_file(${qem274_packaging}/changelog.in ${qem274_package_dir}/changelog @ONLY)
configure_file(${qem274_packaging}/qem274_inifiles.metainfo.xml.in
    ${qem274_package_dir}/${QEM274_METAINFO_ID}.metainfo.xml @ONLY)
add_custom_command(OUTPUT ${qem274_package_dir}/changelog.gz
    COMMAND gzip -9n -c ${qem274_package_dir}/changelog > ${qem274_package_dir}/changelog.gz
    DEPENDS ${qem274_package_dir}/changelog
    COMMENT "Compressing the changelog")
add_custom_command(OUTPUT ${qem274_package_dir}/qem274_inifiles.1.gz
    COMMAND gzip -9n -c ${qem274_packaging}/qem274_inifiles.1
        > ${qem274_package_dir}/qem274_inifiles.1.gz
    DEPENDS ${qem274_packaging}/qem274_inifiles.1
    COMMENT "Compressing the manual page")
add_custom_target(qem274_package_files ALL
    DEPENDS ${qem274_package_dir}/changelog.gz ${qem274_package_dir}/qem274_inifiles.1.gz)

include(GNUInstallDirs)
set(qem274_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/qem274-inifiles)
install(FILES ${qem274_package_dir}/qem274_inifiles.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${qem274_packaging}/copyright ${qem274_package_dir}/changelog.gz
    DESTINATION ${qem274_doc_dir})
install(FILES ${qem274_package_dir}/${QEM274_METAINFO_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The Debian package: cpack -G DEB in a build directory (the package preset does it in a test).
# Its run-time dependencies come from dpkg-shlibdeps, which reads the libraries the installed
# executable links, so they follow the Qt the build used instead of a hand-kept list that drifts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qem274-inifiles)
set(CPACK_PACKAGE_VENDOR "QEM274 developers")
set(CPACK_PACKAGE_CONTACT "${QEM274_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sum and product of two integers, kept in an INI file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QEM274_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the synopsis and indents each line by one blank; Debian
# wants the lines under 80 columns.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
A small desktop program: one window with two edit fields for whole-number
terms shows their sum and product, updated at every keystroke with 32-bit
wrapping arithmetic. The terms and the window's position and size are kept
in IniFileDemoIni.txt in the working directory, read when the window first
gets the focus and written by its save button and whenever it closes.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's X11 platform plugin ships with libQt6Gui's package, which the dependencies already name.
# A Wayland session without XWayland needs Qt's Wayland plugin, which nothing links.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

include(CPack)

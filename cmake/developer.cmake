# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# What the developer presets add to a build: the root compile_commands.json that clangd and
# tools/check.sh read (dev), and the coverage report (coverage).

# A symbolic link, so it follows every later configure of the same build. A real file of that name
# is someone's own and stays.
if(QEM274_LINK_COMPILE_COMMANDS)
    set(qem274_link ${PROJECT_SOURCE_DIR}/compile_commands.json)
    file(RELATIVE_PATH qem274_target ${PROJECT_SOURCE_DIR}
        ${PROJECT_BINARY_DIR}/compile_commands.json)
    if(IS_SYMLINK ${qem274_link} OR NOT EXISTS ${qem274_link})
        file(REMOVE ${qem274_link})
        file(CREATE_LINK ${qem274_target} ${qem274_link} SYMBOLIC)
    else()
        message(WARNING "${qem274_link} is a file, not a link: left as it is")
    endif()
endif()

if(QEM274_COVERAGE)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        message(FATAL_ERROR "QEM274_COVERAGE needs gcc, whose gcov data gcovr reads")
    endif()
    find_program(QEM274_GCOVR gcovr)
    if(NOT QEM274_GCOVR)
        message(FATAL_ERROR "The coverage report needs gcovr (Debian package gcovr): "
            "tools/deps.sh coverage installs it")
    endif()
    add_compile_options(--coverage)
    # The program asks for __gcov_dump weakly (shell::EndAtOnce, an end without exit()), and a weak
    # reference alone pulls nothing out of libgcov.
    add_link_options(--coverage LINKER:--undefined=__gcov_dump)
    # The counters add up over runs, and the build itself runs the icon drawer: the coverage
    # workflow zeroes them after the build, before the tests.
    add_custom_target(coverage_reset
        COMMAND find ${PROJECT_BINARY_DIR} -name "*.gcda" -delete
        COMMENT "Zeroing the coverage counters")
    # The program's own code only: tests, benchmarks, fuzz targets and what moc and rcc generate
    # into the build directory are not counted. A throw's hidden branches and branches gcc marks
    # unreachable say nothing about the tests and are left out.
    set(qem274_report ${PROJECT_BINARY_DIR}/report)
    add_custom_target(coverage
        COMMAND ${CMAKE_COMMAND} -E make_directory ${qem274_report}
        COMMAND ${QEM274_GCOVR} --root ${PROJECT_SOURCE_DIR}
            --object-directory ${PROJECT_BINARY_DIR}
            --filter "${PROJECT_SOURCE_DIR}/(exception|integer_text|ini_file|shell|qem274u1|qem274_inifiles)/"
            --exclude-throw-branches --exclude-unreachable-branches
            --print-summary --html-details ${qem274_report}/index.html
            --txt ${qem274_report}/coverage.txt
        COMMAND ${CMAKE_COMMAND} -E echo "HTML report: ${qem274_report}/index.html"
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        VERBATIM)
endif()

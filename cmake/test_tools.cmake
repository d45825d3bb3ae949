# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

# The programs that the tests start must be installed, or the tests fail later with a far less
# clear message: the configure step stops and names the Debian package to install
# (tools/deps.sh test installs them all).
#
#   qem274_require_programs(WHO TOOL:PACKAGE ...)
# TOOL is a command on PATH or an absolute path; WHO names the tests in the message.
function(qem274_require_programs who)
    set(missing)
    foreach(pair IN LISTS ARGN)
        string(REPLACE ":" ";" pair ${pair})
        list(GET pair 0 tool)
        list(GET pair 1 package)
        string(MAKE_C_IDENTIFIER "QEM274_TOOL_${tool}" var)
        if(IS_ABSOLUTE ${tool})
            get_filename_component(name ${tool} NAME)
            get_filename_component(dir ${tool} DIRECTORY)
            find_program(${var} ${name} PATHS ${dir} NO_DEFAULT_PATH)
        else()
            find_program(${var} ${tool})
        endif()
        if(NOT ${var})
            list(APPEND missing "${tool} (Debian package ${package})")
        endif()
    endforeach()
    if(missing)
        list(JOIN missing ", " missing)
        message(FATAL_ERROR "${who} need programs that are not installed: ${missing}. "
            "tools/deps.sh test installs them.")
    endif()
endfunction()

# The tests that run the real program on an X server (tests/e2e and tests/package). Their
# interpreter is Debian's, whose modules (python3-gi) they import; one that PATH puts first, such
# as a pyenv shim, would not see them. The accessibility stack's bus launcher is no command on
# PATH, and its client is a module of that python3.
macro(qem274_require_e2e_tools)
    qem274_require_programs("The end-to-end tests"
        /usr/bin/python3:python3 Xvfb:xvfb openbox:openbox xdotool:xdotool xprop:x11-utils
        xwininfo:x11-utils xmessage:x11-utils xrdb:x11-xserver-utils xwd:x11-apps
        wmctrl:wmctrl setpriv:util-linux prlimit:util-linux weston:weston
        desktop-file-validate:desktop-file-utils man:man-db
        dbus-daemon:dbus /usr/libexec/at-spi-bus-launcher:at-spi2-core /usr/bin/orca:orca)
    execute_process(COMMAND /usr/bin/python3 -c
            "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"
        RESULT_VARIABLE qem274_atspi_module OUTPUT_QUIET ERROR_QUIET)
    if(NOT qem274_atspi_module EQUAL 0)
        message(FATAL_ERROR "The end-to-end tests need the Python module gi.repository.Atspi "
            "(Debian packages python3-gi and gir1.2-atspi-2.0); tools/deps.sh test installs them.")
    endif()
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter of the e2e tests")
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
endmacro()

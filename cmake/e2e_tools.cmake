# Included by the folders whose tests run the real program on an X server (tests/e2e and
# tests/package). Every tool those tests start must be there, or they fail later with a far less
# clear message: the configure step stops and names the Debian package to install
# (tools/deps.sh test installs them all). The interpreter is Debian's, whose modules (python3-gi)
# the tests may import; one that PATH puts first, such as a pyenv shim, would not see them.
find_program(QEM274_E2E_python3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
set(qem274_e2e_missing)
if(NOT QEM274_E2E_python3)
    list(APPEND qem274_e2e_missing "/usr/bin/python3 (Debian package python3)")
endif()
foreach(pair
        Xvfb:xvfb openbox:openbox xdotool:xdotool xprop:x11-utils xwininfo:x11-utils
        xmessage:x11-utils xrdb:x11-xserver-utils xwd:x11-apps wmctrl:wmctrl
        setpriv:util-linux desktop-file-validate:desktop-file-utils man:man-db
        dbus-daemon:dbus)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 tool)
    list(GET pair 1 package)
    find_program(QEM274_E2E_${tool} ${tool})
    if(NOT QEM274_E2E_${tool})
        list(APPEND qem274_e2e_missing "${tool} (Debian package ${package})")
    endif()
endforeach()
# The accessibility stack: its bus launcher is no command on PATH, and the client is a module of
# Debian's python3.
find_program(QEM274_E2E_at-spi-bus-launcher at-spi-bus-launcher PATHS /usr/libexec NO_DEFAULT_PATH)
if(NOT QEM274_E2E_at-spi-bus-launcher)
    list(APPEND qem274_e2e_missing "/usr/libexec/at-spi-bus-launcher (Debian package at-spi2-core)")
endif()
if(QEM274_E2E_python3)
    execute_process(COMMAND ${QEM274_E2E_python3} -c
            "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi"
        RESULT_VARIABLE qem274_e2e_atspi OUTPUT_QUIET ERROR_QUIET)
    if(NOT qem274_e2e_atspi EQUAL 0)
        list(APPEND qem274_e2e_missing
            "the Python module gi.repository.Atspi (Debian packages python3-gi, gir1.2-atspi-2.0)")
    endif()
endif()
if(qem274_e2e_missing)
    list(JOIN qem274_e2e_missing ", " qem274_e2e_missing)
    message(FATAL_ERROR "The end-to-end tests need programs that are not installed: "
        "${qem274_e2e_missing}. tools/deps.sh test installs them.")
endif()
set(Python3_EXECUTABLE ${QEM274_E2E_python3} CACHE FILEPATH "The interpreter of the e2e tests")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Endings that do not come through the close path: the window system going away under the
program, and a report under an address-space limit. Each must end as a process, not as a signal,
and save nothing."""

import os
import signal
import subprocess

from atspi import AtSpi
from harness import (APP_TITLE, CAPTION, TIMEOUT, E2ETestCase, Program, state_bytes,
                     with_and_without_window_manager)

STORED = state_bytes("12", "3", left=200, top=150, width=500, height=200)
INVALID = state_bytes("abc", "3", left=200, top=150, width=500, height=200)
# The one line a lost X server leaves on standard error.
LOST_X = (b"qem274_inifiles: lost the window system: The X11 connection broke (error 1). "
          b"Did the X11 server die?")


class LostDisplay(E2ETestCase):
    """The X server or the Wayland compositor ends under the running program: exit code 1, one
    line, nothing saved."""

    def _kill_server_and_check(self, s, program, stored):
        s.xvfb.send_signal(signal.SIGKILL)
        s.xvfb.wait(TIMEOUT)
        self.assertExit(program, 1)
        self.assertEqual(program.stderr().splitlines(), [LOST_X])
        self.assertState(stored)

    @with_and_without_window_manager
    def test_idle(self, s):
        self.write_state(STORED)
        program, window = self.start_main(s, recorded=(200, 150, 500, 200))
        s.wait_focus(window)
        self._kill_server_and_check(s, program, STORED)

    def test_wayland_compositor_dies(self):
        self.write_state(STORED)
        s = self.session()  # its X server serves only the accessibility bus's launcher
        wayland = s.start_weston()
        bus = AtSpi(s)  # to see when the window is up: nothing else reads it on Wayland
        program = s.start_wayland_program(self.exe, self.cwd, wayland, extra_env=bus.env)
        bus.app(APP_TITLE).find_one(role="frame", name=CAPTION)
        s.weston.send_signal(signal.SIGKILL)
        s.weston.wait(TIMEOUT)
        self.assertExit(program, 1)
        self.assertEqual(program.stderr().splitlines(), [
            b"qem274_inifiles: lost the window system: The Wayland connection broke. "
            b"Did the Wayland compositor die?"])
        self.assertState(STORED)

    def test_with_the_report_open(self):
        self.write_state(INVALID)  # the load reports the first term
        s = self.session(wm=True)
        program = self.start(s)
        s.wait_focus(s.wait_window(APP_TITLE))
        self._kill_server_and_check(s, program, INVALID)


class MemoryLimit(E2ETestCase):
    """A stored term of ten megabytes under an address-space limit of 850 MB: the report shows
    a bounded head of the message, and Abort ends the program with 0; no signal."""

    def test_ten_megabyte_term(self):
        huge = state_bytes("7" * (10 << 20), "3")
        self.write_state(huge)
        s = self.session(wm=True)
        env = dict(s.env, QT_QPA_PLATFORM="xcb")
        proc = s._spawn(["prlimit", f"--as={850 << 20}", self.exe], cwd=self.cwd, env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=s._log("program.err"))
        program = Program(s, proc)
        dialog = s.wait_window(APP_TITLE, timeout=3 * TIMEOUT)
        s.wait_focus(dialog, timeout=3 * TIMEOUT)
        s.key("Tab", "space")  # from OK, the default button, to Abort
        self.assertExit(program, 0, timeout=3 * TIMEOUT)
        self.assertState(huge)

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The choice of the windowing platform in a Wayland session.

A Wayland compositor lets no client place its own window, so the program takes X11 (XWayland)
whenever the session offers it, and leaves the choice to the toolkit otherwise. Without a Wayland
compositor on this machine, the session is faked: WAYLAND_DISPLAY names a socket that accepts
connections and never answers (a client that picks Wayland hangs there, and the socket counts
it), or a socket that does not exist."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading

from harness import (CAPTION, TIMEOUT, E2ETestCase, Program, state_bytes)

STORED = state_bytes("12", "-3", left=200, top=150, width=400, height=130)


class SilentWaylandSocket:
    """A listening socket where a Wayland compositor's would be; counts who connects."""

    def __init__(self, directory, name="wayland-qem274"):
        self.path = os.path.join(directory, name)
        self.name = name
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        self.sock.listen(8)
        self.connections = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections.append(conn)  # held open, never answered

    def close(self):
        self.sock.close()
        for conn in self.connections:
            conn.close()


class PlatformChoice(E2ETestCase):
    def start_in_session(self, s, env_changes):
        """Starts the program with the X session's environment, changed as given (None removes
        a variable). Unlike the harness's start, it leaves QT_QPA_PLATFORM alone."""
        env = dict(s.env)
        for key, value in env_changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        proc = s._spawn([self.exe], cwd=self.cwd, env=env, stdin=subprocess.DEVNULL,
                        stdout=s._log("program.out"), stderr=s._log("program.err"))
        return Program(s, proc)

    def run_without_x(self, env_changes):
        """Runs the program with no X server at all; returns the completed process."""
        home = tempfile.mkdtemp(prefix="qem274-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        os.chmod(home, 0o700)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": home, "LC_ALL": "C.UTF-8"}
        env.update(env_changes)
        return subprocess.run([self.exe], cwd=self.cwd, env=env, capture_output=True,
                              timeout=TIMEOUT, stdin=subprocess.DEVNULL)

    def assertStartupFailure(self, result):
        self.assertEqual(result.returncode, 217, result.stderr)
        lines = result.stderr.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, f"one line on stderr, got {lines!r}")
        self.assertEqual(result.stdout, b"")
        self.assertEqual(os.listdir(self.cwd), [], "nothing written")
        return lines[0]

    def test_wayland_session_with_xwayland_uses_x11(self):
        """The window goes to X11, where the stored position is applied, and works there."""
        s = self.session()
        wayland = SilentWaylandSocket(s.home)
        self.addCleanup(wayland.close)
        self.write_state(STORED)
        program = self.start_in_session(s, {"WAYLAND_DISPLAY": wayland.name,
                                            "XDG_SESSION_TYPE": "wayland",
                                            "QT_QPA_PLATFORM": None})
        window = s.wait_window(CAPTION)
        # Without a window manager positions are exact: the stored corner, not the toolkit's.
        s.wait_geometry(window, (200, 150, 400, 130))
        s.wait_focus(window)
        s.key("ctrl+a")
        s.type("7")
        s.click_control(window, "buQuit")
        self.assertExit(program, 0)
        self.assertState(state_bytes("7", "-3", left=200, top=150, width=400, height=130))
        self.assertEqual(len(wayland.connections), 0, "the program connected to Wayland")
        self.assertEqual(program.stderr(), b"")

    def test_explicit_platform_is_respected(self):
        """A platform the user names is used even where X11 is there: the Wayland one, with no
        compositor, fails at start-up instead of quietly opening the window on X11."""
        s = self.session()
        result_program = self.start_in_session(s, {"WAYLAND_DISPLAY": "wayland-nowhere",
                                                   "XDG_SESSION_TYPE": "wayland",
                                                   "QT_QPA_PLATFORM": "wayland"})
        self.assertExit(result_program, 217)
        self.assertEqual(s.search(CAPTION, visible=False), [], "a window on X11")
        lines = result_program.stderr().decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, f"one line on stderr, got {lines!r}")
        self.assertNoState()

    def test_wayland_session_without_x11_leaves_the_choice_to_the_toolkit(self):
        """No DISPLAY: the toolkit picks Wayland for a Wayland session; with no compositor to
        reach, the start fails with one line that names it."""
        line = self.assertStartupFailure(self.run_without_x(
            {"WAYLAND_DISPLAY": "wayland-nowhere", "XDG_SESSION_TYPE": "wayland"}))
        self.assertRegex(line.lower(), r"wayland|wl_display", "the toolkit tried Wayland")

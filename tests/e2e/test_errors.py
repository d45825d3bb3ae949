# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The error dialog as a user meets it: its title, the answers that go on, Abort, its modality, and
the failures at start-up that end the program with 217."""

import os
import shutil
import subprocess
import tempfile

from harness import (APP_TITLE, CAPTION, E2ETestCase, NOFORM_TITLE, TIMEOUT, state_bytes,
                     with_and_without_window_manager)

# A file that any save would rewrite (LF line ends), so that an untouched file shows no save ran.
HAND_EDITED = b"[Terms]\nFirstTerm=5\nSecondTerm=6\n[AppWindow]\nleft=100\ntop=80\n"


def press_return(s, dialog):
    s.key("Return")


def return_on_abort(s, dialog):
    s.key("Tab", "Return")  # Enter chooses the default button, OK, wherever the focus is


def press_escape(s, dialog):
    s.key("Escape")


def close_box(s, dialog):
    if s.wm:
        s.run(["wmctrl", "-i", "-c", hex(dialog)])
    else:
        s.close_request(dialog)


def alt_f4(s, dialog):
    s.key("alt+F4")


def abort(s, dialog):
    s.key("Tab", "space")  # from OK, the default button, to Abort


class ErrorDialog(E2ETestCase):
    def _report_invalid_term(self, s):
        """Replaces the first term with "x": its recompute fails and is reported."""
        s.key("ctrl+a")
        s.type("x")
        dialog = s.wait_window(APP_TITLE)
        self.assertEqual(s.text_prop(dialog, "_NET_WM_NAME"), f'"{APP_TITLE}"')
        return dialog

    def test_answers_that_act_like_ok(self):
        cases = [(False, press_return), (False, press_escape), (False, close_box),
                 (False, return_on_abort), (True, press_return), (True, press_escape),
                 (True, close_box), (True, alt_f4), (True, return_on_abort)]
        for wm, answer in cases:
            with self.subTest(wm=wm, answer=answer.__name__):
                if os.path.exists(self.state_path):
                    os.unlink(self.state_path)
                s = self.session(wm=wm)
                program, window = self.start_main(s)
                s.wait_focus(window)
                dialog = self._report_invalid_term(s)
                s.wait_focus(dialog)
                answer(s, dialog)
                s.wait_gone(dialog)
                self.assertTrue(program.running(), "the program goes on")
                self.assertNoState()
                # The focus is back in the first term: the correction lands there.
                s.wait_focus(window)
                s.key("ctrl+a")
                s.type("5")
                s.click_control(window, "buSaveState")
                self.wait_state(state_bytes("5"))
                self.assertEqual(s.search(APP_TITLE), [], "no further report")
                s.close_request(window)
                self.assertExit(program, 0)

    @with_and_without_window_manager
    def test_abort_ends_at_once_and_saves_nothing(self, s):
        self.write_state(HAND_EDITED)
        writes = self.watch_writes()
        program, window = self.start_main(s, recorded=(100, 80, 350, 120))
        s.wait_focus(window)
        dialog = self._report_invalid_term(s)
        s.wait_focus(dialog)
        abort(s, dialog)
        self.assertExit(program, 0)
        self.assertState(HAND_EDITED)
        self.assertEqual(writes.count(), 0, "writes")

    def test_main_window_takes_no_input_while_report_is_open(self):
        s = self.session()
        program, window = self.start_main(s)
        s.wait_focus(window)
        dialog = self._report_invalid_term(s)
        # Move the report off the buttons, then press Save: the click must be refused.
        s.run(["xdotool", "windowmove", "--sync", str(dialog), "900", "600"])
        s.wait_geometry(dialog, (900, 600, *s.geometry(dialog).recorded[2:]))
        s.click_control(window, "buSaveState")
        s.wait_focus(dialog)
        s.key("Return")  # handled after the click, so the click has been handled too
        s.wait_gone(dialog)
        self.assertTrue(program.running())
        self.assertNoState()
        # Enabled again: Save writes the file, then reports the invalid term once more.
        s.click_control(window, "buSaveState")
        dialog = s.wait_window(APP_TITLE)
        self.assertState(state_bytes("x"))
        s.wait_focus(dialog)
        abort(s, dialog)
        self.assertExit(program, 0)
        self.assertState(state_bytes("x"))


class StartupFailure(E2ETestCase):
    def test_missing_window_description(self):
        if not self.noform_exe or not os.access(self.noform_exe, os.X_OK):
            self.fail("QEM274_NOFORM_EXE must name the build without the window description")
        cases = [(False, press_return, 217), (False, press_escape, 217), (False, close_box, 217),
                 (False, abort, 0), (True, alt_f4, 217), (True, close_box, 217)]
        for wm, answer, code in cases:
            with self.subTest(wm=wm, answer=answer.__name__):
                s = self.session(wm=wm)
                program = self.start(s, exe=self.noform_exe)
                dialog = s.wait_window(NOFORM_TITLE)
                self.assertEqual(s.search(pid=program.proc.pid), [dialog],
                                 "the report is the only window shown")
                self.assertEqual(s.search(CAPTION, visible=False), [], "no main window exists")
                s.wait_focus(dialog)
                answer(s, dialog)
                self.assertExit(program, code)
                self.assertEqual(os.listdir(self.cwd), [])

    def test_no_display(self):
        free = next(n for n in range(900, 1000)
                    if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                    and not os.path.exists(f"/tmp/.X{n}-lock"))
        home = tempfile.mkdtemp(prefix="qem274-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": home, "LC_ALL": "C.UTF-8", "DISPLAY": f":{free}",
               "QT_QPA_PLATFORM": "xcb"}
        for exe in (self.exe, self.noform_exe):
            with self.subTest(exe=os.path.basename(exe)):
                result = subprocess.run([exe], cwd=self.cwd, env=env, capture_output=True,
                                        timeout=TIMEOUT, stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 217, result.stderr)
                lines = result.stderr.decode(errors="replace").splitlines()
                self.assertEqual(len(lines), 1, f"one line on stderr, got {lines!r}")
                self.assertTrue(lines[0].strip())
                self.assertEqual(result.stdout, b"")
                self.assertEqual(os.listdir(self.cwd), [])

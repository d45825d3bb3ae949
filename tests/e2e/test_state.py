# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The state file as the running program reads and writes it: byte for byte after the first
start, a hand-edited file, typed terms, failed saves, and geometry that does not drift."""

import errno
import os
import subprocess

from atspi import AtSpi
from harness import (APP_TITLE, STATE_FILE, E2ETestCase, poll, state_bytes,
                     with_and_without_window_manager)

HAND_EDITED = b"; my settings\n[terms]\nfirstterm = 5\nNote here\n[AppWindow]\nleft=abc\n"
HAND_EDITED_SAVED = (b"; my settings\r\n[terms]\r\nfirstterm=5\r\n=Note here\r\nSecondTerm=998\r\n"
                     b"\r\n[AppWindow]\r\nleft=30\r\ntop=10\r\nwidth=350\r\nheight=120\r\n")


class StateFile(E2ETestCase):
    @with_and_without_window_manager
    def test_first_start_then_save(self, s):
        writes = self.watch_writes()
        program, window = self.start_main(s)
        s.wait_focus(window)
        self.assertNoState()  # loading creates nothing
        s.click_control(window, "buSaveState")
        self.wait_state(state_bytes())
        self.assertEqual(writes.count(), 6, "one save writes the file six times")
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes())

    def test_hand_edited_file_loaded_and_saved(self):
        self.write_state(HAND_EDITED)
        s = self.session()
        program, window = self.start_main(s)
        s.wait_focus(window)
        s.click_control(window, "buSaveState")
        self.wait_state(HAND_EDITED_SAVED)
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(HAND_EDITED_SAVED)

    def test_typed_terms_are_saved(self):
        # Each character typed is an edit that is recomputed, so every text on the way must be a
        # valid integer (or it is reported): some are typed from the end towards the front.
        # (keys for the first term, keys for the second, what the file holds after one save)
        cases = [(["12"], ["30"], state_bytes("12", "30")),
                 (["5", "Home", " "], None, state_bytes("5")),  # saved with, then without blank
                 (["1", "Home", "$", "End", "F"], ["0", "Home", "-"],
                  state_bytes("$1F", "-0"))]  # kept as typed, not as numbers
        for first, second, saved in cases:
            with self.subTest(first=first, second=second):
                if os.path.exists(self.state_path):
                    os.unlink(self.state_path)
                s = self.session()
                program, window = self.start_main(s)
                s.wait_focus(window)
                s.key("ctrl+a")
                self._enter(s, first)
                if second is not None:
                    s.key("Tab")  # selects the whole second term
                    self._enter(s, second)
                s.click_control(window, "buSaveState")
                self.wait_state(saved)
                self.assertEqual(s.search(APP_TITLE), [], "valid terms are not reported")
                s.key("Tab", "space")  # from buSaveState to buQuit, and press it
                self.assertExit(program, 0)
                self.assertState(saved)

    @staticmethod
    def _enter(s, keys):
        for k in keys:
            if k in ("Home", "End"):
                s.key(k)
            else:
                s.type(k)


class FailedSaves(E2ETestCase):
    def _answer(self, s, key="Return"):
        dialog = s.wait_window(APP_TITLE)
        s.wait_focus(dialog)
        s.key(*key.split())
        return dialog

    @with_and_without_window_manager
    def test_close_with_invalid_term_writes_reports_and_stays_open(self, s):
        writes = self.watch_writes()
        program, window = self.start_main(s)
        s.wait_focus(window)
        s.key("ctrl+a")
        s.type("x")
        s.wait_gone(self._answer(s))
        self.assertNoState()
        s.click_control(window, "buQuit")
        # The whole file is written first, then the recompute fails and is reported.
        dialog = self._answer(s)
        s.wait_gone(dialog)
        self.assertState(state_bytes("x"))
        self.assertEqual(writes.count(), 6)
        self.assertTrue(program.running(), "the close was abandoned")
        self.assertTrue(s.is_viewable(window))
        s.close_request(window)  # the window system's close fails the same way
        s.wait_gone(self._answer(s))
        self.assertTrue(program.running())
        self.assertEqual(writes.count(), 12)
        first = (32 + 5, 40 + 5)
        s.click(window, *first)  # into eFirstTerm, to correct the term
        s.key("ctrl+a")
        s.type("7")
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes("7"))
        self.assertEqual(writes.count(), 18)

    def test_unwritable_directory(self):
        """As an unprivileged user in a directory it may not write: the load works, every save and
        every close reports the failure, and nothing in the directory changes."""
        os.chmod(self.cwd, 0o755)
        for stored, recorded in ((None, (30, 10, 350, 120)),
                                 (HAND_EDITED.replace(b"left=abc", b"left=100\ntop=80"),
                                  (100, 80, 350, 120))):
            with self.subTest(stored=stored):
                if os.path.exists(self.state_path):
                    os.unlink(self.state_path)
                if stored is not None:
                    self.write_state(stored)
                s = self.session(open_access=True)
                program, window = self.start_main(s, recorded=recorded, user="nobody")
                s.wait_focus(window)
                s.click_control(window, "buSaveState")
                s.wait_gone(self._answer(s))
                s.click_control(window, "buQuit")
                s.wait_gone(self._answer(s))
                self.assertTrue(program.running(), "a failed close keeps the window open")
                s.close_request(window)
                self._answer(s, "Tab space")  # Abort
                self.assertExit(program, 0)
                self.assertEqual(os.listdir(self.cwd), [] if stored is None else [STATE_FILE])
                if stored is not None:
                    self.assertState(stored)

    def test_full_disk_is_reported_and_keeps_the_old_file(self):
        """A working directory on a full tmpfs: a save and a close report "Stream write error",
        the state file keeps its bytes, the window stays open, and with room again the close
        saves."""
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a tmpfs")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", self.cwd],
                       check=True)
        self.addCleanup(subprocess.run, ["umount", "--lazy", self.cwd], check=False)
        old = state_bytes("12", "30")
        self.write_state(old)
        filler = os.path.join(self.cwd, "filler")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"f" * 4096)
            except OSError as e:
                self.assertEqual(e.errno, errno.ENOSPC)

        s = self.session()
        bus = AtSpi(s)
        program, window = self.start_main(s, extra_env=bus.env)
        app = bus.app(APP_TITLE)
        s.wait_focus(window)
        s.key("ctrl+a")
        s.type("123456789")

        def report():
            return [n for n in app.find(role="label")
                    if n.name.startswith("Stream write error.")]

        for press in (lambda: s.click_control(window, "buSaveState"),
                      lambda: s.click_control(window, "buQuit")):
            press()
            poll(report, what="the report of the full disk")
            s.wait_gone(self._answer(s))  # OK
            self.assertState(old)
            self.assertTrue(program.running(), "a failed save keeps the program running")
            self.assertTrue(s.is_viewable(window))
        self.assertEqual(sorted(os.listdir(self.cwd)), [STATE_FILE, "filler"])

        os.unlink(filler)
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes("123456789", "30"))


class NoDrift(E2ETestCase):
    def test_load_then_close_keeps_geometry_run_after_run(self):
        """With a frame around the window, a program that mixed up the outer and the client
        geometry would creep by the frame's size at every run."""
        s = self.session(wm=True)
        stored = state_bytes(left=200, top=150, width=400, height=200)
        self.write_state(stored)
        for run in range(3):
            with self.subTest(run=run):
                program, window = self.start_main(s, recorded=(200, 150, 400, 200))
                self.assertEqual(s.wait_settled(window).recorded, (200, 150, 400, 200))
                s.close_request(window)
                self.assertExit(program, 0)
                self.assertState(stored)

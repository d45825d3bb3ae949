# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Routes into the program that input events do not take, through the real AT-SPI stack (a
private session bus and accessibility bus per test): a button pressed by an assistive technology
in a window that never got the keyboard focus, and a second failure while a report is open,
which the modal dialog does not hold back."""

from atspi import AtSpi, AtSpiError
from harness import APP_TITLE, CAPTION, E2ETestCase, poll, state_bytes

STORED = state_bytes("12", "3", left=200, top=150, width=500, height=200)


class SeatlessWayland(E2ETestCase):
    """weston's headless backend has no seat, so no window ever gets the keyboard focus. The
    program runs there on Wayland (no DISPLAY); quitting through the accessibility interface
    loads the stored state first and so saves it back unchanged."""

    def test_quit_through_accessibility_keeps_the_stored_terms(self):
        self.write_state(STORED)
        s = self.session()  # its X server serves only the accessibility bus's launcher
        wayland = s.start_weston()
        bus = AtSpi(s)
        program = s.start_wayland_program(self.exe, self.cwd, wayland, extra_env=bus.env)
        app = bus.app(APP_TITLE)
        frame = app.find_one(role="frame", name=CAPTION)
        first = frame.find_one(role="text", name="First term")
        # Nothing loaded: the window never became active, and the field holds its designed text.
        self.assertEqual(first.text(), "0")
        self.assertNotIn("active", frame.states)
        frame.find_one(role="push button", name="buQuit").do_action("Press")
        self.assertExit(program, 0)
        self.assertState(STORED)


def ending(call):
    """Makes a call into the program that ends it: its reply never comes."""
    try:
        call()
    except AtSpiError as error:
        if "disconnected" not in str(error):
            raise


class ReportRoutes(E2ETestCase):
    """A second failure while a report is open, arriving through AT-SPI: the program ends at
    once with exit code 0, as a process and not by a signal, and saves nothing more."""

    def start_with_report(self, stored, typed):
        """The program with the stored state; when `typed`, the first term replaced by "x" with
        keys after the load, else the load's own report. Returns once the report is open."""
        self.write_state(stored)
        s = self.session(wm=True)
        bus = AtSpi(s)
        program = self.start(s, extra_env=bus.env)
        app = bus.app(APP_TITLE)
        frame = app.find_one(role="frame", name=CAPTION)
        if typed:
            # Typed, since an edit through AT-SPI waits for its reply until the report closes.
            first = frame.find_one(role="text", name="First term")
            poll(lambda: first.text() == "12", what="the load")
            s.key("ctrl+a")
            s.type("x")
        app.find_one(role="dialog", name=APP_TITLE)
        return program, frame

    def test_second_term_set_while_the_report_is_open(self):
        for typed, stored in ((True, STORED), (False, state_bytes("abc", "3"))):
            with self.subTest(typed=typed):
                program, frame = self.start_with_report(stored, typed)
                second = frame.find_one(role="text", name="Second term")
                ending(lambda: second.set_text("x"))
                self.assertExit(program, 0)
                self.assertState(stored)

    def test_quit_pressed_while_the_load_is_reported(self):
        # The load stopped at the report: a save now would store half of it.
        stored = state_bytes("abc", "3", left=200, top=150, width=500, height=200)
        program, frame = self.start_with_report(stored, typed=False)
        quit = frame.find_one(role="push button", name="buQuit")
        ending(lambda: quit.do_action("Press"))
        self.assertExit(program, 0)
        self.assertState(stored)

    def test_quit_pressed_while_a_typed_term_is_reported(self):
        # The close path saves the terms as typed, then fails on them: the end comes there.
        program, frame = self.start_with_report(STORED, typed=True)
        quit = frame.find_one(role="push button", name="buQuit")
        ending(lambda: quit.do_action("Press"))
        self.assertExit(program, 0)
        self.assertState(state_bytes("x", "3", left=200, top=150, width=500, height=200))

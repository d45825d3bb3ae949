# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The window with Orca, the screen reader, in the loop: what it says by itself as the program
starts and as the user types, read from its debug output after it has ended."""

import os

from atspi import AtSpi
from harness import state_bytes
from screen_reader import Orca
from test_accessibility import AccessibleCase


def results(total, product):
    return f"Sum {total}, Product {product}."


def is_results(said):
    return said.startswith("Sum ")


class SpokenResults(AccessibleCase):
    def start_heard(self):
        """Orca, and the program started under it on a start that the accessibility stack heard
        from the window's activation on: what is said at start is only said if Qt's AT-SPI
        bridge was connected by then."""
        s, bus, program, window, app, frame = self.start_accessible(wm=True, heard=True,
                                                                   orca=True)
        return s, self.orca, program, window

    def test_focus_when_the_bridge_connects_after_the_start(self):
        self.write_state(state_bytes("999", "998"))
        s = self.session(wm=True)
        bus = AtSpi(s, late=True)
        orca = Orca(s, bus)
        program, window = self.start_main(s, extra_env=bus.env)  # activated and loaded
        s.wait_focus(window)
        bus.offer()
        start = "First term 999, Sum 1997, Product 997002."
        orca.wait_said(start)
        spoken = orca.stop()
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertEqual([u for u in spoken if u.startswith("First term") or is_results(u)],
                         [start], f"Orca said {spoken!r}")

    def test_focus_at_start_and_results_after_each_change(self):
        self.write_state(state_bytes("10000", "998"))
        s, orca, program, window = self.start_heard()
        start = "First term 10000, Sum 10998, Product 9980000."
        orca.wait_said(start)
        rows = [  # what is typed (a key or text), its echo, the results said after it
            ("5",         ["5 "],                 results(101003, 99804990)),
            ("BackSpace", ["backspace ", "5"],    results(10998, 9980000)),
            ("12",        ["1 ", "2 "],           results(1001010, 998011976)),  # a burst
        ]
        marks = []
        for typed, echo, said in rows:
            marks.append(orca.mark())
            if typed == "BackSpace":
                s.key(typed)
            else:
                s.type(typed)
            orca.wait_said(said, since=marks[-1])
        # A key of its own closes the last row: whatever the last change makes Orca say comes
        # before its echo.
        marks.append(orca.mark())
        s.key("shift")
        orca.wait_said(lambda said: "shift" in said, since=marks[-1], what="the echo of shift")
        spoken = orca.stop()
        s.close_request(window)
        self.assertExit(program, 0)

        before = spoken[:marks[0]]
        self.assertEqual([u for u in before if u.startswith("First term") or is_results(u)],
                         [start], f"at start Orca said {before!r}")
        for (typed, echo, said), begin, end in zip(rows, marks, marks[1:]):
            with self.subTest(typed=typed):
                step = spoken[begin:end]
                self.assertEqual([u for u in step if is_results(u)], [said],
                                 f"Orca said {step!r}")
                # The echo of the keys first, then the new results.
                self.assertEqual(step[:len(echo)], echo, f"Orca said {step!r}")
                self.assertEqual(step[-1], said, f"Orca said {step!r}")

    def test_save_invalid_term_ok_and_the_fix(self):
        """A save is confirmed, once, and a failed one is not; the results that an invalid term
        left are said to be those of the last valid terms, and the fix says they are valid
        again, also when they stay the same."""
        self.write_state(state_bytes("40", "3"))
        writes = self.watch_writes()
        s, orca, program, window = self.start_heard()
        orca.wait_said("First term 40, Sum 43, Product 120.")
        stale = "Sum 43, Product 120, of the last valid terms."
        rows = [  # keys (or text typed), what is said last after them
            ("a",           "OK push button."),                       # "40a": the report
            (["Return"],    stale),                                   # OK: back in the field
            (["BackSpace"], "Valid again, Sum 43, Product 120."),     # "40", the same results
            (["Tab", "Tab"], "buSaveState push button."),
            (["space"],     "State saved."),
            (["space"],     "OK push button."),                       # the save fails
            (["Return"],    "buSaveState push button."),
        ]
        marks = []
        for keys, said in rows:
            if len(marks) == 5:  # the save after this one cannot replace the file
                os.unlink(self.state_path)
                os.mkdir(self.state_path)
            marks.append(orca.mark())
            if isinstance(keys, str):
                s.type(keys)
            else:
                s.key(*keys)
            orca.wait_said(said, since=marks[-1])
            if said == "State saved.":
                self.assertEqual(writes.count(), 6, "the save's writes, when it is confirmed")
        marks.append(orca.mark())
        s.key("shift")
        orca.wait_said(lambda said: "shift" in said, since=marks[-1], what="the echo of shift")
        spoken = orca.stop()
        os.rmdir(self.state_path)
        s.close_request(window)
        self.assertExit(program, 0)

        for (keys, said), begin, end in zip(rows, marks, marks[1:]):
            with self.subTest(keys=keys):
                step = spoken[begin:end]
                self.assertEqual(step[-1], said, f"Orca said {step!r}")
                self.assertEqual(step.count(said), 1, f"Orca said {step!r}")
                if said != "State saved.":
                    self.assertNotIn("State saved.", step)
        # The report took the focus and gave it back: Orca says the field anew, and no results
        # asked for before the report are said after it.
        self.assertEqual(spoken.count(stale), 1, f"Orca said {spoken!r}")

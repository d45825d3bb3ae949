# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Typing terms: every edit recomputes the sum and the product; a text that is no integer is
reported and leaves both labels showing their last results. The labels are read twice: their
numbers through the accessibility stack (AT-SPI), as a screen reader reads them, and as pixels,
the strip of the window that holds them, compared with itself at other moments and with another
run that loads the terms from the state file, so that what is drawn follows as well."""

import time

from atspi import AtSpi, AtSpiError
from harness import APP_TITLE, CAPTION, E2ETestCase, poll, state_bytes

LABELS = (0, 72, 350, 120)  # the strip below the edit fields: laSum and laProduct at 96 dpi


class TypedTerms(E2ETestCase):
    def _labels(self, s, window):
        return s.crop(window, *LABELS)

    def _settled_labels(self, s, window, unlike=None):
        """The strip once it is drawn (not one colour), differs from unlike, and stays put."""
        def settled():
            first = self._labels(s, window)
            if len(set(first)) < 2 or first == unlike:
                return None
            time.sleep(0.15)
            return first if self._labels(s, window) == first else None
        return poll(settled, what="the labels to be drawn")

    def _results(self, bus):
        try:
            frame = bus.app(APP_TITLE).find_one(role="frame", name=CAPTION)
            return sorted(n.name for n in frame.find(role="label"))
        except AtSpiError:  # the previous run's program, still on its way out of the registry
            return None

    def _wait_results(self, bus, total, product):
        want = sorted([f"Sum {total}", f"Product {product}"])
        try:
            poll(lambda: self._results(bus) == want, what=f"the labels to read {want}")
        except AssertionError:
            self.assertEqual(self._results(bus), want)

    def _report(self, s):
        dialog = s.wait_window(APP_TITLE)
        s.wait_focus(dialog)
        s.key("Return")
        s.wait_gone(dialog)

    def test_minus_in_empty_field_is_reported_and_labels_keep_results(self):
        s = self.session()
        bus = AtSpi(s)
        program, window = self.start_main(s, extra_env=bus.env)
        s.wait_focus(window)
        self._wait_results(bus, 1997, 997002)
        loaded = self._settled_labels(s, window)
        s.key("ctrl+a", "BackSpace")  # the empty text is no integer
        self._report(s)
        s.type("-")  # nor is a lone minus
        self._report(s)
        poll(lambda: self._labels(s, window) == loaded,
             what="the labels to show 1997 and 997002 still")
        self._wait_results(bus, 1997, 997002)
        s.type("5")  # "-5" is valid again: no report, new results
        self._wait_results(bus, 993, -4990)
        changed = self._settled_labels(s, window, unlike=loaded)
        self.assertNoWindow(s, APP_TITLE)
        s.click_control(window, "buSaveState")
        self.wait_state(state_bytes("-5"))
        self.assertEqual(s.search(APP_TITLE), [])
        s.close_request(window)
        self.assertExit(program, 0)
        # A run that loads -5 and 998 shows the same results (993 and -4990).
        program, window = self.start_main(s, extra_env=bus.env)
        self._wait_results(bus, 993, -4990)
        poll(lambda: self._labels(s, window) == changed,
             what="the loaded terms' results to look like the typed ones'")
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes("-5"))

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The main window as the X server and a window manager see it: names, icon, layout, activation,
the close path and the geometry it records."""

import os

from harness import (APP_TITLE, CAPTION, DESIGNED_CLIENT, DESIGNED_CORNER, E2ETestCase, SCREEN,
                     STATE_FILE, control, poll, scaled, state_bytes,
                     with_and_without_window_manager)

INT_MAX, INT_MIN = 2147483647, -2147483648


class WindowProperties(E2ETestCase):
    def test_names_class_and_icon(self):
        s = self.session()
        program = self.start(s)
        # Every window the program maps carries the caption from the first moment on: nothing
        # with the toolkit's or the executable's name ever shows.
        def mapped():
            names = [s.text_prop(w, "WM_NAME") for w in s.search()]
            for name in names:
                self.assertEqual(name, f'"{CAPTION}"', "title of a mapped window")
            return names
        poll(mapped, what="the main window to be mapped")
        window = s.wait_window(CAPTION)
        # The icon is on the window before it is mapped: its six images, drawn at build time.
        sizes = [(16, 16), (32, 32), (48, 48), (64, 64), (128, 128), (256, 256)]
        self.assertEqual(sorted(s.icon_sizes(window)), sizes)
        self.assertEqual(s.text_prop(window, "_NET_WM_NAME"), f'"{CAPTION}"')
        self.assertEqual(s.text_prop(window, "WM_ICON_NAME"), f'"{APP_TITLE}"')
        self.assertEqual(s.text_prop(window, "_NET_WM_ICON_NAME"), f'"{APP_TITLE}"')
        self.assertEqual(s.text_prop(window, "WM_CLASS"), f'"qem274_inifiles", "{APP_TITLE}"')
        s.close_request(window)
        self.assertExit(program, 0)

    def test_window_manager_offers_every_window_command(self):
        s = self.session(wm=True)
        program, window = self.start_main(s)
        actions = s.text_prop(window, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("MOVE", "RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "CLOSE"):
            self.assertIn(f"_NET_WM_ACTION_{action}", actions)
        self.assertIn(s.text_prop(window, "_NET_WM_VISIBLE_NAME"), (None, f'"{CAPTION}"'),
                      "the window manager shows the caption unchanged")
        s.close_request(window)
        self.assertExit(program, 0)


class DesignedLayout(E2ETestCase):
    """The designed window, scaled to the display. The load replaces the window's size at once, so
    it is kept from doing so: as an unprivileged user with a state file it may not read, the load
    reports the open failure and leaves the geometry as designed. Every save fails the same way,
    which makes each button press visible as a new report."""

    def test_client_size_and_button_edges(self):
        for dpi in (96, 120, 144):
            with self.subTest(dpi=dpi):
                self._check(dpi)

    def _check(self, dpi):
        os.chmod(self.cwd, 0o755)
        cwd = os.path.join(self.cwd, str(dpi))
        os.mkdir(cwd)
        os.chmod(cwd, 0o755)
        state = os.path.join(cwd, STATE_FILE)
        with open(state, "wb") as f:
            f.write(state_bytes(left=100, top=100, width=500, height=300))
        os.chmod(state, 0)
        s = self.session(dpi=dpi, open_access=True)
        program = self.start(s, cwd=cwd, user="nobody")
        window = s.wait_window(CAPTION)
        report = s.wait_window(APP_TITLE)
        expected = (*DESIGNED_CORNER, scaled(DESIGNED_CLIENT[0], dpi),
                    scaled(DESIGNED_CLIENT[1], dpi))
        self.assertEqual(s.geometry(window).recorded, expected)
        s.key("Return")
        s.wait_gone(report)
        for name in ("buSaveState", "buQuit"):
            left, top, width, height = control(name, dpi)
            # The first pixel right of the button and the first below it hit nothing.
            for x, y in ((left + width, top + height // 2), (left + width // 2, top + height)):
                s.click(window, x, y)
                self.assertNoWindow(s, APP_TITLE)
            # The button's last pixel presses it: the failing save reports.
            s.click(window, left + width - 1, top + height - 1)
            report = s.wait_window(APP_TITLE)
            s.key("Return")
            s.wait_gone(report)
        self.assertTrue(program.running(), "a failed close keeps the program running")
        self.assertEqual(s.geometry(window).recorded, expected)
        s.close_request(window)
        s.wait_window(APP_TITLE)
        s.key("Tab", "space")  # Abort
        self.assertExit(program, 0)


class ScaledControls(E2ETestCase):
    """The edit fields and buttons where the scaled layout puts them, found by clicking just
    inside and just outside their edges and seeing where the typed text lands."""

    def test_edges_at_each_density(self):
        for dpi in (96, 120, 144):
            with self.subTest(dpi=dpi):
                self._check(dpi)

    def _check(self, dpi):
        cwd = os.path.join(self.cwd, str(dpi))
        os.mkdir(cwd)
        state = os.path.join(cwd, STATE_FILE)
        with open(state, "wb") as f:
            f.write(state_bytes(width=500, height=300))
        s = self.session(dpi=dpi)
        program = self.start(s, cwd=cwd)
        window = s.wait_window(CAPTION)
        s.wait_geometry(window, (30, 10, 500, 300))
        s.wait_focus(window)
        first = control("eFirstTerm", dpi)
        second = control("eSecondTerm", dpi)
        s.key("Tab")  # the focus goes from eFirstTerm to eSecondTerm
        s.click(window, first[0] + first[2], first[1] + 3)  # just right of eFirstTerm: nothing
        s.key("ctrl+a")
        s.type("3")
        s.click(window, first[0] + first[2] - 1, first[1] + 3)  # its last column
        s.key("ctrl+a")
        s.type("4")
        s.click(window, second[0] + second[2] - 1, second[1] + 3)
        s.key("End")
        s.type("5")
        save = control("buSaveState", dpi)
        s.click(window, save[0] + save[2] - 1, save[1] + save[3] - 1)
        expected = state_bytes("4", "35", width=500, height=300)
        poll(lambda: os.path.exists(state) and open(state, "rb").read() == expected,
             what="the save")
        quit_ = control("buQuit", dpi)
        s.click(window, quit_[0] + quit_[2] - 1, quit_[1] + quit_[3] - 1)
        self.assertExit(program, 0)
        with open(state, "rb") as f:
            self.assertEqual(f.read(), expected)


class ActivationOnce(E2ETestCase):
    """The state is loaded when the window first gets the focus, and never again: focus leaving
    and coming back, or minimise and restore, must not pick up a changed state file."""

    LOADED = state_bytes("111", "222", left=100, top=80, width=400, height=200)
    # LF line ends: any save rewrites it, so a missing save and a second load tell apart.
    EDITED = (b"[Terms]\nFirstTerm=333\nSecondTerm=444\n[AppWindow]\nleft=500\ntop=400\n"
              b"width=300\nheight=150\n[Other]\nkey=kept\n")
    SAVED = (b"[Terms]\r\nFirstTerm=111\r\nSecondTerm=222\r\n\r\n[AppWindow]\r\nleft=100\r\n"
             b"top=80\r\nwidth=400\r\nheight=200\r\n\r\n[Other]\r\nkey=kept\r\n")

    @with_and_without_window_manager
    def test_focus_away_and_back(self, s):
        program, window = self._start(s)
        # Without a window manager the focus is set directly; with one it is asked for.
        how = "windowactivate" if s.wm else "windowfocus"
        other = s.start_other_window()
        s.run(["xdotool", how, "--sync", str(other)])
        s.wait_focus(other)
        s.run(["xdotool", how, "--sync", str(window)])
        s.wait_focus(window)
        self._save_and_check(s, program, window)

    def test_minimise_and_restore(self):
        s = self.session(wm=True)
        program, window = self._start(s)
        s.minimise(window)
        s.restore(window)
        # It comes back where it was, after a detour (the window manager places it anew).
        self.assertEqual(s.wait_settled(window).recorded, (100, 80, 400, 200))
        s.wait_focus(window)
        self._save_and_check(s, program, window)

    def _start(self, s):
        self.write_state(self.LOADED)
        program, window = self.start_main(s, recorded=(100, 80, 400, 200))
        s.wait_focus(window)
        self.write_state(self.EDITED)
        return program, window

    def _save_and_check(self, s, program, window):
        s.click_control(window, "buSaveState")
        self.wait_state(self.SAVED)
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(self.SAVED)


class ClosePath(E2ETestCase):
    """Every way of closing runs the one close path: the state is saved once (one save is six
    writes of the file) and the program exits with 0."""

    def _close(self, s, how):
        writes = self.watch_writes()
        program, window = self.start_main(s)
        s.wait_focus(window)
        how(s, window)
        self.assertExit(program, 0)
        self.assertState(state_bytes())
        self.assertEqual(writes.count(), 6, "writes of the state file")
        self.assertEqual(os.listdir(self.cwd), [STATE_FILE], "files left in the directory")

    @with_and_without_window_manager
    def test_quit_by_keyboard(self, s):
        self._close(s, lambda s, w: s.key("Tab", "Tab", "Tab", "space"))

    def test_quit_by_mouse(self):
        self._close(self.session(), lambda s, w: s.click_control(w, "buQuit"))

    @with_and_without_window_manager
    def test_close_request(self, s):
        self._close(s, lambda s, w: s.close_request(w))

    def test_alt_f4(self):
        self._close(self.session(wm=True), lambda s, w: s.key("alt+F4"))

    def test_window_manager_close_command(self):
        self._close(self.session(wm=True), lambda s, w: s.run(["wmctrl", "-i", "-c", hex(w)]))


class GeometryRules(E2ETestCase):
    """Geometry the program assigns, without a window manager, where positions are exact."""

    def _load_and_close(self, s, stored, saved):
        self.write_state(state_bytes(left=stored[0], top=stored[1], width=stored[2],
                                     height=stored[3]))
        program = self.start(s)
        window = s.wait_window(CAPTION, timeout=15)
        s.wait_settled(window)
        self.assertTrue(program.running())
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes(left=saved[0], top=saved[1],
                                                        width=saved[2], height=saved[3]))

    def test_negative_size_is_recorded_as_zero(self):
        s = self.session()
        self._load_and_close(s, (40, 50, -5, -5), (40, 50, 0, 0))
        # The window system cannot show a window of size 0, but the recorded 0 stays.
        self._load_and_close(s, (40, 50, 0, 0), (40, 50, 0, 0))

    def test_extreme_values_survive(self):
        s = self.session()
        for stored, saved in (((INT_MAX,) * 4, (INT_MAX,) * 4),
                              ((INT_MIN,) * 4, (INT_MIN, INT_MIN, 0, 0)),
                              ((INT_MIN, INT_MAX, INT_MAX, 100), (INT_MIN, INT_MAX, INT_MAX, 100))):
            with self.subTest(stored=stored):
                self._load_and_close(s, stored, saved)

    def test_position_far_outside_the_screen_is_kept(self):
        s = self.session()
        self.write_state(state_bytes(left=5000, top=-3000))
        program, window = self.start_main(s, recorded=(5000, -3000, 350, 120))
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes(left=5000, top=-3000))

    def test_move_and_resize_from_outside_are_recorded(self):
        s = self.session()
        program, window = self.start_main(s)
        s.run(["xdotool", "windowmove", "--sync", str(window), "300", "250"])
        s.run(["xdotool", "windowsize", "--sync", str(window), "420", "180"])
        s.wait_geometry(window, (300, 250, 420, 180))
        s.click_control(window, "buSaveState")
        self.wait_state(state_bytes(left=300, top=250, width=420, height=180))
        s.close_request(window)
        self.assertExit(program, 0)


class WindowManagerGeometry(E2ETestCase):
    """With openbox the frame counts: left and top are the frame's outer corner, width and height
    the client area."""

    def _saved(self):
        text = self.read_state().decode()
        values = dict(line.split("=", 1) for line in text.split("\r\n") if "=" in line)
        return tuple(int(values[k]) for k in ("left", "top", "width", "height"))

    def test_loaded_geometry_is_outer_corner_and_client_size(self):
        s = self.session(wm=True)
        self.write_state(state_bytes(left=200, top=150, width=400, height=200))
        program, window = self.start_main(s, recorded=(200, 150, 400, 200))
        g = s.geometry(window)
        self.assertNotEqual(g.frame, (0, 0, 0, 0), "openbox draws a frame")
        self.assertEqual((g.x, g.y), (200 + g.frame[0], 150 + g.frame[2]))
        s.close_request(window)
        self.assertExit(program, 0)

    def test_moved_and_resized_by_window_manager(self):
        s = self.session(wm=True)
        program, window = self.start_main(s)
        s.move_resize(window, 300, 250, 420, 180)
        g = poll(lambda: (lambda g: g if g.recorded != (30, 10, 350, 120) else None)(
            s.geometry(window)), what="the move")
        g = s.wait_settled(window)
        s.click_control(window, "buSaveState")
        self.wait_state(state_bytes(left=g.outer[0], top=g.outer[1], width=g.width,
                                    height=g.height))
        s.close_request(window)
        self.assertExit(program, 0)

    def test_maximised_geometry_is_saved_and_next_run_is_normal(self):
        s = self.session(wm=True)
        self.write_state(state_bytes(left=200, top=150, width=400, height=200))
        program, window = self.start_main(s, recorded=(200, 150, 400, 200))
        s.maximise(window)
        g = s.wait_settled(window)
        self.assertGreater(g.width, SCREEN[0] - 50)
        s.click_control(window, "buSaveState")
        self.wait_state(state_bytes(left=g.outer[0], top=g.outer[1], width=g.width,
                                    height=g.height))
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertEqual(self._saved(), g.recorded)
        # The next run shows a normal window with the maximised corner and client size.
        program, window = self.start_main(s, recorded=g.recorded)
        self.assertFalse({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
                         & s.net_wm_state(window))
        s.close_request(window)
        self.assertExit(program, 0)

    def test_minimised_then_closed_keeps_geometry_from_before(self):
        s = self.session(wm=True)
        self.write_state(state_bytes(left=200, top=150, width=400, height=200))
        program, window = self.start_main(s, recorded=(200, 150, 400, 200))
        s.wait_settled(window)
        s.minimise(window)
        self.assertIn("_NET_WM_STATE_HIDDEN", s.net_wm_state(window))
        s.close_request(window)  # a task bar's Close
        self.assertExit(program, 0)
        self.assertState(state_bytes(left=200, top=150, width=400,
                                                        height=200))

    def test_negative_size_is_recorded_as_zero(self):
        s = self.session(wm=True)
        self.write_state(state_bytes(left=40, top=50, width=-5, height=-5))
        program = self.start(s)
        window = s.wait_window(CAPTION)
        s.wait_settled(window)
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes(left=40, top=50, width=0, height=0))

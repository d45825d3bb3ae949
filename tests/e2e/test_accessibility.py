# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The window as assistive technology meets it: through the real AT-SPI registry and Qt's bridge,
on a private session bus and accessibility bus per test. Input is real keys (xdotool) or the
accessibility actions a screen reader uses; everything is read back over AT-SPI."""

import os
import time

from atspi import HEARD_ATTEMPTS, AtSpi
from harness import APP_TITLE, CAPTION, QUIET, E2ETestCase, poll, state_bytes
from screen_reader import Orca

# A field's relation to the results that describe it, and theirs back. Qt's AT-SPI bridge passes
# described-by on from Qt 6.8; before, it knows only labels and controllers, and a field does
# control the results (Announcer::relations in shell/announcement.cpp).
QT_VERSION = tuple(int(n) for n in os.environ.get("QEM274_QT_VERSION", "6.4").split(".")[:2])
DESCRIBED_BY, DESCRIPTION_FOR = (("described-by", "description-for") if QT_VERSION >= (6, 8)
                                 else ("controller-for", "controlled-by"))

# A file that any save would rewrite (LF line ends), so that an untouched file shows no save ran.
HAND_EDITED = b"[Terms]\nFirstTerm=5\nSecondTerm=6\n[AppWindow]\nleft=100\ntop=80\n"

REPORT = ('"{}" is an invalid integer.\n'
          "\n"
          "Press OK to ignore and risk data corruption.\n"
          "Press Abort to kill the program.")


class AccessibleCase(E2ETestCase):
    def start_accessible(self, wm=False, recorded=(30, 10, 350, 120), heard=False, orca=False):
        """A session with the AT-SPI stack, the program on it, and its application and frame,
        once the first term has the focus (a state, asked of the program: the events of the start
        may be missing, see below). With orca, Orca runs on the stack before the program starts,
        as self.orca.

        On a busy machine the window can activate before Qt's AT-SPI bridge is connected, and
        then the load and the first focus never go out. With heard, a test that checks those
        events gets a start that the client heard from the window's activation on: a start that
        came too early for the bridge is ended and the program started afresh, up to
        HEARD_ATTEMPTS times."""
        for _ in range(HEARD_ATTEMPTS):
            s = self.session(wm=wm)
            bus = AtSpi(s)
            self.orca = Orca(s, bus) if orca else None
            program, window = self.start_main(s, recorded=recorded, extra_env=bus.env)
            app = bus.app(APP_TITLE)
            frame = app.find_one(role="frame", name=CAPTION)
            first = frame.find_one(role="text", name="First term")
            poll(lambda: "focused" in first.states, what="the focus in the first term")
            # The activation comes before the focus, so by the program's answer above its event
            # is recorded, if it went out at all.
            if not heard or bus.heard_activation(frame):
                return s, bus, program, window, app, frame
            if self.orca:
                self.orca.stop()  # one Orca at a time
            program.kill()
        self.fail(f"in {HEARD_ATTEMPTS} starts, the window always activated before the "
                  "program's AT-SPI bridge was connected")

    @staticmethod
    def labels(frame):
        """The two result labels, as (sum, product), by what their names say they are."""
        found = {n.info["name"].split(" ")[0]: n for n in frame.find(role="label")}
        return found["Sum"], found["Product"]

    def results(self, frame):
        return tuple(n.name for n in self.labels(frame))

    def wait_results(self, frame, total, product):
        want = (f"Sum {total}", f"Product {product}")
        try:
            return poll(lambda: self.results(frame) == want, what=f"the results {want}")
        except AssertionError:
            self.assertEqual(self.results(frame), want)


    def assertStays(self, fn, value, msg=None, quiet=QUIET):
        """Watches for a while that fn() keeps returning value."""
        deadline = time.monotonic() + quiet
        while time.monotonic() < deadline:
            self.assertEqual(fn(), value, msg)
            time.sleep(0.05)


class AccessibleTree(AccessibleCase):
    def test_application_frame_and_controls(self):
        s, bus, program, window, app, frame = self.start_accessible(heard=True)
        self.assertEqual(app.role, "application")
        self.assertEqual(app.children(), [frame])
        self.assertIn("active", frame.states)
        # Once what the start said has gone, with its text, the window holds its six controls,
        # each showing and named, and nothing else.
        poll(lambda: not frame.find(role="status bar"), what="the start's utterance to go")
        controls = [(n.info["role"], n.info["name"]) for n in frame.children()
                    if "showing" in n.info["states"]]
        self.assertEqual(sorted(controls), sorted([
            ("text", "First term"), ("text", "Second term"),
            ("label", "Sum 1997"), ("label", "Product 997002"),
            ("push button", "buSaveState"), ("push button", "buQuit")]))
        self.assertEqual(len(frame.children()), len(controls), frame.children())
        self.assertEqual([n for n in app.find() if not n.info["name"]], [], "without a name")
        for name in ("First term", "Second term"):
            field = frame.find_one(role="text", name=name)
            self.assertEqual(field.description, "Sum 1997, Product 997002")
            self.assertIn("editable", field.states)
        first = frame.find_one(role="text", name="First term")
        self.assertEqual(first.text(), "999")
        self.assertIn("focused", first.states)
        for name in ("buSaveState", "buQuit"):
            button = frame.find_one(role="push button", name=name)
            self.assertIn("Press", button.actions)
            self.assertIn("focusable", button.states)
        # The loaded terms arrived as text changes of the fields, and the focus as an event.
        bus.wait_event(type="object:text-changed:insert", source=first, any_data="999")
        bus.wait_event(type="focus:", source=first)
        s.close_request(window)
        self.assertExit(program, 0)


    def test_fields_and_results_relate(self):
        s, bus, program, window, app, frame = self.start_accessible()
        fields = [frame.find_one(role="text", name=name) for name in ("First term", "Second term")]
        results = list(self.labels(frame))
        for field in fields:
            with self.subTest(field=field.info["name"]):
                self.assertEqual(field.relations(), {DESCRIBED_BY: results})
        for label, text in zip(results, ("Sum 1997", "Product 997002")):
            with self.subTest(label=text):
                self.assertEqual(label.relations(), {DESCRIPTION_FOR: fields})
                # Read by text as by name, also at the end, where a word query once hung.
                self.assertEqual((label.name, label.text()), (text, text))
                self.assertEqual(label.text_at(len(text)), ("", len(text), len(text)))
        s.type("1")  # "9991": they follow the results
        self.wait_results(frame, 10989, 9971018)
        self.assertEqual(results[0].text(), "Sum 10989")
        s.close_request(window)
        self.assertExit(program, 0)


class TextQueries(AccessibleCase):
    def test_words_at_the_ends_of_a_term(self):
        # Assistive technology asks for the word at an offset (the caret's, as it moves); at the
        # ends of a term, and at the start of one that begins with a sign or a prefix, the
        # toolkit's answer never came and the program hung.
        self.write_state(state_bytes("-12", "$1F"))
        s, bus, program, window, app, frame = self.start_accessible()
        first = frame.find_one(role="text", name="First term")
        second = frame.find_one(role="text", name="Second term")
        rows = [  # field, offset, boundary, answer
            (first,  0, "word_start",     ("-", 0, 1)),
            (first,  1, "word_start",     ("12", 1, 3)),
            (first,  3, "word_start",     ("", 3, 3)),
            (first,  3, "sentence_start", ("", 3, 3)),
            (second, 0, "word_start",     ("$", 0, 1)),
            (second, 3, "word_start",     ("", 3, 3)),
            (second, 3, "line_start",     ("$1F", 0, 3)),
        ]
        for field, offset, boundary, answer in rows:
            with self.subTest(field=field.info["name"], offset=offset, boundary=boundary):
                self.assertEqual(field.text_at(offset, boundary), answer)
        # A screen reader speaks a line run by run: the whole term is one run, or its last
        # character goes unspoken (Orca read "998" as "99").
        for offset in (0, 1, 2):
            with self.subTest(attribute_run=offset):
                self.assertEqual(first.attribute_run(offset), ({}, 0, 3))
        mark = bus.mark()
        s.key("Tab")  # and the program still answers the keyboard
        bus.wait_event(since=mark, type="focus:", source=second)
        s.close_request(window)
        self.assertExit(program, 0)


class TypedResults(AccessibleCase):
    def test_results_follow_every_keystroke(self):
        self.write_state(state_bytes("0", "2147483647"))
        s, bus, program, window, app, frame = self.start_accessible()
        first = frame.find_one(role="text", name="First term")
        second = frame.find_one(role="text", name="Second term")
        total, product = self.labels(frame)
        self.wait_results(frame, 2147483647, 0)
        rows = [  # keys, then text typed; the field and its text after them; sum, product
            ([],              "1", first,  "01",    -2147483648, 2147483647),   # wraps
            (["Home"],        "$", first,  "$01",   -2147483648, 2147483647),   # a prefix
            (["End"],         "F", first,  "$01F",  -2147483618, 2147483617),
            (["Home"],        "-", first,  "-$01F", 2147483616,  -2147483617),  # sign first
            (["Tab"],         "2", second, "2",     -29,         -62),          # Tab selects all
            (["End"],         "7", second, "27",    -4,          -837),
        ]
        before = (2147483647, 0)
        for keys, typed, field, text, *after in rows:
            with self.subTest(keys=keys, typed=typed):
                mark = bus.mark()
                if keys:
                    s.key(*keys)
                s.type(typed)
                poll(lambda: field.text() == text, what=f"the field to read {text!r}")
                self.wait_results(frame, *after)
                described = f"Sum {after[0]}, Product {after[1]}"
                self.assertEqual(first.description, described)
                self.assertEqual(second.description, described)
                # A new result reaches assistive technology as an event on its label.
                for label, old, new in zip((total, product), before, after):
                    if old != new:
                        bus.wait_event(since=mark, source=label,
                                       type="object:property-change:accessible-name")
                if before != tuple(after):  # both fields described anew, once per recompute
                    kind = "object:property-change:accessible-description"
                    for described in (first, second):
                        bus.wait_event(since=mark, source=described, type=kind)
                        self.assertEqual(len(bus.select(since=mark, source=described, type=kind)),
                                         1, "description changes")
                before = tuple(after)
        self.assertEqual(app.find(role="dialog"), [], "no report on the way")
        s.close_request(window)
        self.assertExit(program, 0)
        self.assertState(state_bytes("-$01F", "27"))


class ReportThroughAtSpi(AccessibleCase):
    def _report(self, s, frame, app, typed):
        s.key("ctrl+a")
        s.type(typed)
        dialog = app.find_one(role="dialog", name=APP_TITLE)
        texts = [n.info["name"] for n in dialog.find(role="label") if n.info["name"]]
        self.assertEqual(texts, [REPORT.format(typed)])
        buttons = dialog.find(role="push button")
        self.assertEqual([b.info["name"] for b in buttons], ["OK", "Abort"])
        ok, abort = buttons
        poll(lambda: "focused" in ok.states, what="the focus on OK")
        self.assertIn("is-default", ok.states)
        self.assertNotIn("is-default", abort.states)
        self.assertIn("Press", abort.actions)
        return dialog, ok, abort

    def test_ok_goes_on_and_abort_ends_without_saving(self):
        self.write_state(HAND_EDITED)
        writes = self.watch_writes()
        s, bus, program, window, app, frame = self.start_accessible(recorded=(100, 80, 350, 120))
        first = frame.find_one(role="text", name="First term")
        self.wait_results(frame, 11, 30)

        dialog, ok, abort = self._report(s, frame, app, "x")
        mark = bus.mark()
        ok.do_action("Press")
        poll(lambda: not app.find(role="dialog"), what="the report to close")
        bus.wait_event(since=mark, type="focus:", source=first)  # back where the user was
        self.assertTrue(program.running())
        self.wait_results(frame, 11, 30)  # the last results stay
        self.assertState(HAND_EDITED)

        dialog, ok, abort = self._report(s, frame, app, "-")
        abort.do_action("Press")
        self.assertExit(program, 0)
        self.assertState(HAND_EDITED)
        self.assertEqual(writes.count(), 0, "writes")


class KeyboardUse(AccessibleCase):
    def test_focus_order(self):
        s, bus, program, window, app, frame = self.start_accessible()
        for name in ("Second term", "buSaveState", "buQuit", "First term"):
            with self.subTest(to=name):
                mark = bus.mark()
                s.key("Tab")
                event = bus.wait_event(since=mark, type="focus:")
                self.assertEqual(event["source"]["name"], name)
                self.assertEqual(len(bus.select(since=mark, type="focus:")), 1)
        s.close_request(window)
        self.assertExit(program, 0)

    def test_enter_and_keypad_enter_press_the_focused_button_like_space(self):
        writes = self.watch_writes()
        s, bus, program, window, app, frame = self.start_accessible()
        save = frame.find_one(role="push button", name="buSaveState")
        mark = bus.mark()
        s.key("Tab", "Tab")
        bus.wait_event(since=mark, type="focus:", source=save)
        for done, key in enumerate(("space", "Return", "KP_Enter"), start=1):
            with self.subTest(key=key):
                s.key(key)
                poll(lambda: writes.count() >= 6 * done, what=f"the save after {key}")
                self.assertState(state_bytes())
        self.assertStays(writes.count, 18, "one save, six writes, per key")
        self.assertTrue(program.running())
        s.key("Tab", "Return")  # buQuit
        self.assertExit(program, 0)


class Announcements(AccessibleCase):
    """What a screen reader is to say by itself goes out as a notification inside a status bar
    that shows, named with what is said, and goes again a moment later."""

    def announced(self, bus, since):
        shown = [e for e in bus.select(since=since, type="object:state-changed:showing",
                                       role="notification") if e["detail1"] == 1]
        for event in shown:  # it does show as it says so
            self.assertLessEqual({"showing", "visible"}, set(event.get("states", [])), event)
        return [e["source"]["name"] for e in shown]

    def assertAnnounced(self, bus, since, said, frame=None):
        if said:
            poll(lambda: self.announced(bus, since), what=f"the announcement {said!r}")
        self.assertStays(lambda: self.announced(bus, since), [said] if said else [])
        if frame is not None:  # and once it is said, no text stays behind
            poll(lambda: not frame.find(role="status bar"), what="the utterance to go")

    def test_once_per_new_result_while_a_term_has_the_focus(self):
        self.write_state(state_bytes("10000", "998"))
        s, bus, program, window, app, frame = self.start_accessible(wm=True, heard=True)
        first = frame.find_one(role="text", name="First term")
        second = frame.find_one(role="text", name="Second term")
        # At start, the field that has the focus, with its text and the loaded results, from a
        # notification that shows inside a status bar of no size, so nothing is drawn.
        self.assertAnnounced(bus, 0, "First term 10000, Sum 10998, Product 9980000", frame)
        self.assertEqual(frame.find(role="notification"), [])
        rows = [  # keys, then text typed; the field and its text after them; what is said
            ([],                  "5", first,  "100005",  "Sum 101003, Product 99804990"),
            (["Home"],            "0", first,  "0100005", None),  # the same results
            (["End", "BackSpace"], "", first,  "010000",  "Sum 10998, Product 9980000"),
            (["ctrl+z"],          "",  first,  "0100005", "Sum 101003, Product 99804990"),
            (["Tab"],             "7", second, "7",       "Sum 100012, Product 700035"),
        ]
        for keys, typed, field, text, said in rows:
            with self.subTest(keys=keys, typed=typed):
                mark = bus.mark()
                if keys:
                    s.key(*keys)
                if typed:
                    s.type(typed)
                poll(lambda: field.text() == text, what=f"the field to read {text!r}")
                self.assertAnnounced(bus, mark, said)

        # A save is confirmed, once; a save that fails is reported, and not confirmed.
        mark = bus.mark()
        s.key("Tab")
        bus.wait_event(since=mark, type="focus:", name="buSaveState")
        mark = bus.mark()
        s.key("space")
        self.assertAnnounced(bus, mark, "State saved", frame)
        os.unlink(self.state_path)
        os.mkdir(self.state_path)  # no file can replace a directory
        mark = bus.mark()
        s.key("space")
        app.find_one(role="push button", name="OK").do_action("Press")
        poll(lambda: not app.find(role="dialog"), what="the report to close")
        self.assertAnnounced(bus, mark, None)
        os.rmdir(self.state_path)

        # The results change while the user is elsewhere: on a button, in another window.
        mark = bus.mark()
        first.set_text("2")
        self.wait_results(frame, 9, 14)
        other = s.start_other_window()
        s.wait_focus(other)
        second.set_text("3")
        self.wait_results(frame, 5, 6)
        self.assertAnnounced(bus, mark, None)
        s.close_request(window)
        self.assertExit(program, 0)

    def test_focus_once_when_the_bridge_connects_after_the_start(self):
        self.write_state(state_bytes("999", "998"))
        s = self.session(wm=True)
        bus = AtSpi(s, late=True)
        program, window = self.start_main(s, extra_env=bus.env)  # activated and loaded
        s.wait_focus(window)
        self.assertEqual(bus.apps(), {}, "the program reached the stack before it was offered")
        bus.offer()
        frame = bus.app(APP_TITLE).find_one(role="frame", name=CAPTION)
        first = frame.find_one(role="text", name="First term")
        self.assertIn("focused", first.states)
        self.assertFalse(bus.heard_activation(frame))
        self.assertAnnounced(bus, 0, "First term 999, Sum 1997, Product 997002")
        s.close_request(window)
        self.assertExit(program, 0)

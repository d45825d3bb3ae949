"""The window as assistive technology meets it: through the real AT-SPI registry and Qt's bridge,
on a private session bus and accessibility bus per test."""

from atspi import AtSpi
from harness import APP_TITLE, CAPTION, E2ETestCase


class AccessibleTree(E2ETestCase):
    def test_application_window_and_controls(self):
        s = self.session()
        bus = AtSpi(s)
        program, window = self.start_main(s, extra_env=bus.env)
        app = bus.app(APP_TITLE)
        self.assertEqual(app.role, "application")
        top = app.children()
        self.assertEqual([(n.info["name"]) for n in top], [CAPTION])
        controls = [(n.info["role"], n.info["name"]) for n in top[0].children()]
        self.assertEqual(sorted(controls), sorted([
            ("text", "First term"), ("text", "Second term"),
            ("label", "Sum"), ("label", "Product"),
            ("push button", "buSaveState"), ("push button", "buQuit")]))
        first = app.find_one(role="text", name="First term")
        self.assertEqual(first.text(), "999")
        self.assertIn("focused", first.states)
        for name in ("buSaveState", "buQuit"):
            self.assertIn("Press", app.find_one(role="push button", name=name).actions)
        # The loaded terms arrived as text changes of the fields, and the focus as an event.
        bus.wait_event(type="object:text-changed:insert", source=first, any_data="999")
        bus.wait_event(type="focus:", source=first)
        s.close_request(window)
        self.assertExit(program, 0)

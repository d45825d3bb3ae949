# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The AT-SPI client of one test session, run as a child process by atspi.py.

libatspi binds to the accessibility bus it finds when it is initialised and cannot be pointed at
another one later, so every session gets a fresh process of its own, started with the session's
private bus in its environment. It answers one JSON request per line on stdin with one JSON line
on stdout, and records the events it listens to while the GLib main loop runs between requests.

Accessibles are handed out as small integer ids; the agent keeps every object it handed out.
"""

import json
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

EVENT_TYPES = (
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:text-changed",
    "object:state-changed:focused",
    "object:state-changed:showing",
    "focus:",
    "window:activate",
    "window:create",
    "window:destroy",
)


# What a program asks of the launcher on its session bus before it connects to the stack.
A11Y_BUS_XML = """<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="read"/>
    <property name="ScreenReaderEnabled" type="b" access="read"/>
  </interface>
</node>"""


class Agent:
    def __init__(self):
        self.objects = []
        self.events = []
        self.listener = None
        self.offered = []  # connections kept open: the name lives as long as its connection

    # -- objects --------------------------------------------------------------------------

    def ref(self, acc):
        if acc is None:
            return None
        for i, known in enumerate(self.objects):
            if known is acc:
                return i
        self.objects.append(acc)
        return len(self.objects) - 1

    def obj(self, ident):
        return self.objects[ident]

    @staticmethod
    def fresh(acc):
        # libatspi caches names, descriptions and states and updates the cache from events;
        # a check must see what the program answers now.
        acc.clear_cache()
        return acc

    def describe(self, acc):
        acc = self.fresh(acc)
        info = {
            "id": self.ref(acc),
            "role": acc.get_role_name(),
            "name": acc.get_name(),
            "description": acc.get_description(),
            "states": sorted(Atspi.StateType(s).value_nick for s in acc.get_state_set().get_states()),
            "interfaces": sorted(acc.get_interfaces()),
            "child_count": acc.get_child_count(),
        }
        text = acc.get_text_iface()
        if text is not None:
            info["text"] = text.get_text(0, text.get_character_count())
        action = acc.get_action_iface()
        if action is not None:
            info["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())]
        info["relations"] = self.relations(acc)
        return info

    def relations(self, acc):
        out = []
        for relation in acc.get_relation_set() or []:
            targets = [self.ref(relation.get_target(i))
                       for i in range(relation.get_n_targets())]
            out.append([relation.get_relation_type().value_nick, targets])
        return out

    def walk(self, acc, depth=0, limit=12):
        yield acc
        if depth >= limit:
            return
        # The tree changes while it is walked (a dialog closes, the next one opens): an object
        # that is gone by the time it is asked is no longer part of it.
        try:
            children = [acc.get_child_at_index(i) for i in range(acc.get_child_count())]
        except GLib.Error:
            return
        for child in children:
            if child is not None:
                yield from self.walk(child, depth + 1, limit)

    # -- requests -------------------------------------------------------------------------

    def op_apps(self):
        desktop = Atspi.get_desktop(0)
        apps = []
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None:
                apps.append({"id": self.ref(app), "name": app.get_name()})
        return apps

    def op_describe(self, id):
        return self.describe(self.obj(id))

    def op_children(self, id):
        acc = self.fresh(self.obj(id))
        kids = (acc.get_child_at_index(i) for i in range(acc.get_child_count()))
        return [self.describe(k) for k in kids if k is not None]

    def op_parent(self, id):
        parent = self.fresh(self.obj(id)).get_parent()
        return None if parent is None else self.describe(parent)

    def op_find(self, id, role=None, name=None):
        found = []
        for acc in self.walk(self.fresh(self.obj(id))):
            try:
                if role is not None and acc.get_role_name() != role:
                    continue
                if name is not None and acc.get_name() != name:
                    continue
                found.append(self.describe(acc))
            except GLib.Error:
                continue  # gone while it was looked at
        return found

    def op_action(self, id, name):
        acc = self.obj(id)
        action = acc.get_action_iface()
        if action is None:
            raise ValueError("no action interface")
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        if name not in names:
            raise ValueError(f"no action {name!r} among {names!r}")
        return bool(action.do_action(names.index(name)))

    def op_set_text(self, id, text):
        editable = self.obj(id).get_editable_text_iface()
        if editable is None:
            raise ValueError("no editable text interface")
        return bool(editable.set_text_contents(text))

    def op_text_at(self, id, offset, boundary):
        text = self.obj(id).get_text_iface()
        if text is None:
            raise ValueError("no text interface")
        kind = getattr(Atspi.TextBoundaryType, boundary.upper())
        found = text.get_text_at_offset(offset, kind)
        return [found.content, found.start_offset, found.end_offset]

    def op_attribute_run(self, id, offset):
        text = self.obj(id).get_text_iface()
        if text is None:
            raise ValueError("no text interface")
        attributes, start, end = text.get_attribute_run(offset, False)
        return [dict(attributes), start, end]

    def op_grab_focus(self, id):
        component = self.obj(id).get_component_iface()
        if component is None:
            raise ValueError("no component interface")
        return bool(component.grab_focus())

    def op_events(self, since=0):
        # Signals that arrived while a call waited for its reply sit in the connection's queue
        # until the main loop runs again; record them first, so that whatever the program sent
        # before it answered the last question is among the events, and not after a mark.
        context = GLib.MainContext.default()
        for _ in range(10000):  # bounded, should a source stay ready for ever
            if not context.pending():
                break
            context.iteration(False)
        return self.events[since:]

    def op_offer_bus(self, session):
        """Owns org.a11y.Bus on another session bus, naming this accessibility bus, with a
        screen reader on: as the launcher does there once it starts."""
        connection = Gio.DBusConnection.new_for_address_sync(
            session, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        address = os.environ["AT_SPI_BUS_ADDRESS"]

        def on_call(conn, sender, path, interface, method, params, invocation):
            invocation.return_value(GLib.Variant("(s)", (address,)))

        def on_get(conn, sender, path, interface, name):
            return GLib.Variant("b", True)

        for interface in Gio.DBusNodeInfo.new_for_xml(A11Y_BUS_XML).interfaces:
            connection.register_object("/org/a11y/bus", interface, on_call, on_get, None)
        reply = connection.call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", GLib.Variant("(su)", ("org.a11y.Bus", 4)),  # DO_NOT_QUEUE
            GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
        self.offered.append(connection)
        return reply.unpack()[0] == 1  # the primary owner

    # -- events ---------------------------------------------------------------------------

    def on_event(self, event):
        source = event.source
        any_data = event.any_data
        if isinstance(any_data, Atspi.Accessible):
            any_data = {"accessible": self.ref(any_data)}
        elif not isinstance(any_data, (str, int, float, bool, type(None))):
            any_data = {"type": type(any_data).__name__}
        record = {"type": event.type, "detail1": event.detail1, "detail2": event.detail2,
                  "any_data": any_data, "time": time.monotonic(), "source": None}
        if source is not None:
            try:
                record["source"] = {"id": self.ref(source), "name": source.get_name(),
                                    "role": source.get_role_name()}
                if event.type.startswith("object:state-changed:showing"):
                    # What the program answers as the event arrives, not what the event set.
                    states = self.fresh(source).get_state_set().get_states()
                    record["states"] = sorted(Atspi.StateType(s).value_nick for s in states)
            except GLib.Error:
                pass  # gone already
        self.events.append(record)

    def listen(self):
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in EVENT_TYPES:
            self.listener.register(kind)

    def handle(self, line):
        request = json.loads(line)
        op = getattr(self, "op_" + request.pop("op"))
        try:
            reply = {"ok": op(**request)}
        except (GLib.Error, ValueError, IndexError, TypeError) as e:
            reply = {"error": f"{type(e).__name__}: {e}"}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


def a11y_address(timeout):
    """The accessibility bus's address, asked of its launcher on the session bus."""
    deadline = time.monotonic() + timeout
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    while True:
        try:
            reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                  None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NO_AUTO_START,
                                  1000, None)
            return reply.unpack()[0]
        except GLib.Error:
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.02)


def main():
    timeout = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    # Asked first, so that libatspi finds no stale address on an X root window property.
    os.environ["AT_SPI_BUS_ADDRESS"] = a11y_address(timeout)
    Atspi.init()
    Atspi.set_timeout(int(timeout * 1000), int(timeout * 1000))
    agent = Agent()
    agent.listen()
    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        agent.handle(line)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_input)
    sys.stdout.write(json.dumps({"ready": os.environ["AT_SPI_BUS_ADDRESS"]}) + "\n")
    sys.stdout.flush()
    loop.run()


if __name__ == "__main__":
    main()

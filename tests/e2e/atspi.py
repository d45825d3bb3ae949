# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The real accessibility stack for one test session, and a client that walks it.

AtSpi(session) starts, on the session's X server, a private D-Bus session bus (dbus-daemon with a
configuration of its own: no service is ever activated from the system's directories), the
AT-SPI bus launcher (which starts the accessibility bus and, on it, the registry) and an agent
process that is the assistive-technology client (atspi_agent.py, on Debian's python3 with
gi.repository.Atspi). Everything is started through the harness, so it is killed at the test's
cleanup, also when the test fails, and by the kernel should the test itself be killed.

    bus = AtSpi(s)
    program, window = self.start_main(s, extra_env=bus.env)
    app = bus.app(APP_TITLE)                      # waits until the program is registered
    frame = app.find_one(role="frame", name=CAPTION)
    first = frame.find_one(role="text", name="First term")
    mark = bus.mark()                             # events from here on
    s.type("5")                                   # real keys, or first.set_text("5")
    bus.wait_event(since=mark, type="object:property-change:accessible-name", role="label")

AtSpi(session, late=True) keeps the stack out of the program's sight until bus.offer(), so that
its bridge connects after the window activated and loaded, with every client already listening.

AtSpi: env (for the program), client_env (for assistive technology), offer(), app(name), apps(),
events(since), mark(), select(since, **criteria),
wait_event(since, timeout, **criteria), wait_until(fn). Criteria: type (a prefix), source (a Node),
name, role (of the source), any_data. Events recorded: name, description, text and focus changes,
showing, window activate/create/destroy (atspi_agent.EVENT_TYPES).

Node (one accessible; every read asks the program afresh): role, name, description, states,
actions, describe(), text(), text_at(offset, boundary), attribute_run(offset), relations(),
children(), parent(), find(role, name), find_one(role, name) (waits), do_action("Press"),
set_text(text) (EditableText), grab_focus().

Roles are AT-SPI's role names ("frame", "text", "label", "push button", "dialog").
"""

import json
import os
import select
import subprocess
import tempfile
import time

from harness import HERE, TIMEOUT, poll

AGENT = os.path.join(HERE, "atspi_agent.py")
# Qt connects its bridge from the program's event loop, after a reply on the session bus, and
# drops every event until then: a test that checks the events of the start starts the program
# again, up to this many times, until a start is heard from the activation on (heard_activation).
HEARD_ATTEMPTS = 5
# python3-gi is built for Debian's interpreter, which need not be the one running the tests.
AGENT_PYTHON = "/usr/bin/python3"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

SESSION_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class AtSpiError(AssertionError):
    pass


class Node:
    """One accessible object of the program, as the agent knows it."""

    def __init__(self, bus, info):
        self.bus = bus
        self.id = info["id"]
        self.info = info  # as it was when this node was handed out

    def __repr__(self):
        return f"Node({self.info.get('role')!r}, {self.info.get('name')!r})"

    def __eq__(self, other):
        return isinstance(other, Node) and other.id == self.id and other.bus is self.bus

    def __hash__(self):
        return hash(self.id)

    def describe(self):
        """Everything read afresh: role, name, description, states, interfaces, child_count,
        text (Text interface), actions (Action interface), relations."""
        self.info = self.bus.call("describe", id=self.id)
        return self.info

    @property
    def role(self):
        return self.describe()["role"]

    @property
    def name(self):
        return self.describe()["name"]

    @property
    def description(self):
        return self.describe()["description"]

    @property
    def states(self):
        return set(self.describe()["states"])

    @property
    def actions(self):
        return self.describe().get("actions", [])

    def text(self):
        """The whole content of the Text interface."""
        info = self.describe()
        if "text" not in info:
            raise AtSpiError(f"{self!r} has no Text interface")
        return info["text"]

    def text_at(self, offset, boundary="word_start"):
        """(text, start, end) of the Text interface's item at offset; boundary is one of char,
        word_start, sentence_start, line_start (Atspi.TextBoundaryType, lower case)."""
        return tuple(self.bus.call("text_at", id=self.id, offset=offset, boundary=boundary))

    def attribute_run(self, offset):
        """(attributes, start, end) of the Text interface's attribute run at offset."""
        return tuple(self.bus.call("attribute_run", id=self.id, offset=offset))

    def relations(self):
        """{relation type: [Node, ...]}, the targets of each type in their order."""
        found = {}
        for kind, targets in self.describe()["relations"]:
            found.setdefault(kind, []).extend(
                Node(self.bus, self.bus.call("describe", id=t)) for t in targets)
        return found

    def children(self):
        return [Node(self.bus, info) for info in self.bus.call("children", id=self.id)]

    def parent(self):
        info = self.bus.call("parent", id=self.id)
        return None if info is None else Node(self.bus, info)

    def find(self, role=None, name=None):
        """Every accessible in this subtree (itself included) with this role and name."""
        return [Node(self.bus, info)
                for info in self.bus.call("find", id=self.id, role=role, name=name)]

    def find_one(self, role=None, name=None, timeout=TIMEOUT):
        """The one accessible with this role and name; waits until it exists."""
        found = poll(lambda: self.find(role, name), timeout,
                     what=f"an accessible {role!r} named {name!r} under {self!r}")
        if len(found) != 1:
            raise AtSpiError(f"{len(found)} accessibles {role!r} named {name!r}: {found!r}")
        return found[0]

    def do_action(self, name):
        """Runs the named action ("Press", "SetFocus", ...) through the Action interface."""
        if not self.bus.call("action", id=self.id, name=name):
            raise AtSpiError(f"action {name!r} of {self!r} refused")

    def set_text(self, text):
        """Replaces the content through the EditableText interface."""
        if not self.bus.call("set_text", id=self.id, text=text):
            raise AtSpiError(f"set_text on {self!r} refused")

    def grab_focus(self):
        if not self.bus.call("grab_focus", id=self.id):
            raise AtSpiError(f"grab_focus on {self!r} refused")


class AtSpi:
    """A private session bus, the AT-SPI bus and registry, and a client on them, for one
    harness Session. Pass env to the program."""

    def __init__(self, session, timeout=TIMEOUT, late=False):
        """With late, the program's session bus is one of its own, on which the accessibility
        bus is not to be found until offer() (the stack and its clients run on another): the
        program starts, activates and loads before its AT-SPI bridge can connect, and every
        client is listening by the time it does."""
        self.session = session
        self.timeout = timeout
        # The stack's session bus: the launcher's, and every client's (client_env).
        self.address = self._start_bus("session")
        self.client_env = dict(session.env, DBUS_SESSION_BUS_ADDRESS=self.address,
                               DISPLAY=session.display)
        launcher_env = dict(self.client_env)
        self.late_address = self._start_bus("late") if late else None
        if late:
            # No QT_LINUX_ACCESSIBILITY_ALWAYS_ON: Qt takes the enabled state from the bus when
            # it appears, as a screen reader has set it. Nor may the launcher name its bus on
            # the root window, where Qt looks at start.
            self.env = {"DBUS_SESSION_BUS_ADDRESS": self.late_address,
                        "DISPLAY": session.display}
            del launcher_env["DISPLAY"]
        else:
            self.env = {
                "DBUS_SESSION_BUS_ADDRESS": self.address,
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "DISPLAY": session.display,
            }
        session._spawn([BUS_LAUNCHER, "--launch-immediately", "--a11y=1"], env=launcher_env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=session._log("at-spi-bus-launcher.log"))
        self._start_agent(self.client_env)

    def offer(self):
        """With late: the accessibility bus appears on the program's session bus, enabled for a
        screen reader and naming the stack's bus, as when its launcher starts; Qt connects."""
        if not self.call("offer_bus", session=self.late_address):
            raise AtSpiError("org.a11y.Bus is owned already on the program's session bus")

    # -- processes ------------------------------------------------------------------------

    def _start_bus(self, name):
        directory = tempfile.mkdtemp(prefix=f"dbus-{name}-", dir=self.session.home)
        conf = os.path.join(directory, "session.conf")
        with open(conf, "w") as f:
            f.write(SESSION_CONF.format(dir=directory))
        r, w = os.pipe()
        self.session._spawn(["dbus-daemon", "--nofork", "--nosyslog", "--config-file", conf,
                             f"--print-address={w}"], pass_fds=(w,), env=self.session.env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=self.session._log(f"dbus-daemon-{name}.log"))
        os.close(w)
        try:
            return self._read_line(r, "dbus-daemon's address").strip()
        finally:
            os.close(r)

    def _read_line(self, fd, what):
        data = b""
        deadline = time.monotonic() + self.timeout
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AtSpiError(f"timed out waiting for {what}")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise AtSpiError(f"end of output while waiting for {what}: {data!r}")
            data += chunk
        return data.decode()

    def _start_agent(self, env):
        if not os.access(AGENT_PYTHON, os.X_OK):
            raise AtSpiError(f"{AGENT_PYTHON} (with python3-gi) is needed for AT-SPI")
        self._agent_err = self.session._log("atspi-agent.err")
        self.agent = self.session._spawn(
            [AGENT_PYTHON, "-B", AGENT, str(self.timeout)], env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=self._agent_err, bufsize=0)
        self.session.test.addCleanup(self._close_agent)
        self._pending = b""
        ready = json.loads(self._reply_line("the AT-SPI agent to start"))
        if "ready" not in ready:
            raise AtSpiError(f"agent failed to start: {ready!r}")
        self.a11y_address = ready["ready"]

    def _close_agent(self):
        for stream in (self.agent.stdin, self.agent.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def _reply_line(self, what):
        deadline = time.monotonic() + self.timeout + 5
        fd = self.agent.stdout.fileno()
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AtSpiError(f"timed out waiting for {what}; agent: {self.agent_log()!r}")
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                raise AtSpiError(f"the AT-SPI agent ended; its stderr: {self.agent_log()!r}")
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        return line.decode()

    def agent_log(self):
        self._agent_err.flush()
        self._agent_err.seek(0)
        return self._agent_err.read().decode(errors="replace")[-4000:]

    def call(self, op, **args):
        self.agent.stdin.write((json.dumps(dict(args, op=op)) + "\n").encode())
        reply = json.loads(self._reply_line(f"the answer to {op}"))
        if "error" in reply:
            raise AtSpiError(f"{op} {args!r}: {reply['error']}")
        return reply["ok"]

    # -- the desktop ----------------------------------------------------------------------

    def apps(self):
        """The applications registered on the accessibility bus, as {name: Node}."""
        return {a["name"]: Node(self, a) for a in self.call("apps")}

    def app(self, name, timeout=TIMEOUT):
        """The application with this accessible name; waits until it has registered."""
        return poll(lambda: self.apps().get(name), timeout,
                    what=f"the application {name!r} on the accessibility bus")

    # -- events ---------------------------------------------------------------------------

    def events(self, since=0):
        """The events recorded since the agent started (or from index since): dicts with type,
        detail1, detail2, any_data, time and source {id, name, role}; a showing change also
        has the source's states as it arrived."""
        return self.call("events", since=since)

    def mark(self):
        """An index for events(since=...) and wait_event(since=...): what happens after now."""
        return len(self.events())

    @staticmethod
    def matches(event, type=None, source=None, name=None, role=None, any_data=None):
        if type is not None and not event.get("type", "").startswith(type):
            return False
        src = event["source"] or {}
        if source is not None and src.get("id") != source.id:
            return False
        if name is not None and src.get("name") != name:
            return False
        if role is not None and src.get("role") != role:
            return False
        if any_data is not None and event["any_data"] != any_data:
            return False
        return True

    def select(self, since=0, **criteria):
        """The recorded events that match: type (a prefix such as "object:text-changed"),
        source (a Node), name, role (of the source), any_data."""
        return [e for e in self.events(since) if self.matches(e, **criteria)]

    def wait_event(self, since=0, timeout=TIMEOUT, **criteria):
        """The first matching event after index since; waits for it."""
        found = poll(lambda: self.select(since, **criteria), timeout,
                     what=f"an event {criteria!r}")
        return found[0]

    def heard_activation(self, frame):
        """Whether the window's activation reached this client: if it did, the bridge was
        connected before the program's start ran, and everything the start sent went out."""
        return bool(self.select(type="window:activate", source=frame))

    def wait_until(self, fn, timeout=TIMEOUT, what="condition"):
        """Polls fn (reading the tree or the events) until it returns something true."""
        return poll(fn, timeout, what=what)

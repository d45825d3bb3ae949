# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Orca, the screen reader, on one test session's accessibility stack, with no speech server:
what it would say is read from its debug output ("SPEECH OUTPUT" lines).

    bus = AtSpi(s)
    orca = Orca(s, bus)                     # returns once Orca takes keys
    program, window = self.start_main(s, extra_env=bus.env)
    mark = orca.mark()
    s.type("5")
    orca.wait_said(lambda said: said.startswith("Sum"), since=mark)
    spoken = orca.stop()                    # everything it said, once it has ended

Orca writes its debug output through a buffered file; on a terminal the buffer is flushed at
every line, so the output goes to a pseudo-terminal that a thread drains as Orca writes. Its
settings, data and cache live in the session's home: speech, braille and sound are off, so it
starts no speech server, and nothing of the user's own Orca is read or changed. Orca refuses to
start while another Orca of the same user runs, so only one test may use it at a time (the CTest
RESOURCE_LOCK "orca").
"""

import json
import os
import re
import select
import signal
import subprocess
import threading
import tty

from harness import TIMEOUT, poll

ORCA = "/usr/bin/orca"
SETTINGS = {"enableSpeech": False, "enableBraille": False, "enableSound": False}
# "SPEECH OUTPUT: 'text'", then an optional voice and the voice's settings.
STARTED = "ORCA: Starting registry"
EVENT_LINE = re.compile(r"Dequeued|Skipping|Ignoring|SPEECH OUTPUT|not being presented")
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{.*\}$")


class Orca:
    def __init__(self, session, bus, timeout=TIMEOUT):
        self.session = session
        self.timeout = timeout
        home = os.path.join(session.home, "orca")
        prefs = os.path.join(home, "prefs")
        os.makedirs(prefs)
        with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
            json.dump({"general": SETTINGS,
                       "profiles": {"default": {"profile": ["Default", "default"]}},
                       "pronunciations": {}, "keybindings": {}}, f)
        env = dict(bus.client_env)
        for name in ("DATA", "CONFIG", "CACHE"):
            env[f"XDG_{name}_HOME"] = os.path.join(home, name.lower())
        self._lines = []
        self._lock = threading.Lock()
        # The terminal's other end stays open here until Orca has ended: with no end open, reads
        # of the master fail before Orca has opened it.
        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        session.test.addCleanup(os.close, self._master)
        session.test.addCleanup(self._close_slave)
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()
        self.proc = session._spawn([ORCA, f"--debug-file={os.ttyname(self._slave)}", "-u", prefs],
                                   env=env, stdin=subprocess.DEVNULL,
                                   stdout=session._log("orca.out"), stderr=subprocess.STDOUT)
        # Ready once it enters its loop. Until then it is still starting, and a window that
        # comes up in that time is presented as the one found at start, not as one that opens.
        try:
            poll(lambda: self.proc.poll() is not None or self._logged(STARTED), timeout,
                 what="Orca to start")
        except AssertionError as e:
            raise AssertionError(f"{e}: {self._output()!r}") from None
        if self.proc.poll() is not None:
            raise AssertionError(f"Orca ended at start ({self.proc.returncode}): "
                                 f"{self._output()!r}")

    def _drain(self):
        pending = b""
        while True:
            try:
                select.select([self._master], [], [], 1)
                chunk = os.read(self._master, 65536)
            except OSError:  # the terminal closed: Orca has ended
                chunk = b""
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self._lock:
                self._lines.extend(line.decode(errors="replace") for line in complete)
        with self._lock:
            if pending:
                self._lines.append(pending.decode(errors="replace"))

    def _close_slave(self):
        if self._slave is not None:
            os.close(self._slave)
            self._slave = None

    def _output(self):
        log = os.path.join(self.session.home, "orca.out")
        with open(log, errors="replace") as f:
            return f.read()[-2000:]

    def _logged(self, text):
        with self._lock:
            return any(text in line for line in self._lines)

    def spoken(self, since=0):
        """What Orca has said so far (from index since), one utterance a line."""
        with self._lock:
            said = [m.group(1) for m in map(SPOKEN.search, self._lines) if m]
        return said[since:]

    def mark(self):
        """An index for spoken(since=...) and wait_said(since=...): what is said after now."""
        return len(self.spoken())

    def wait_said(self, wanted, since=0, timeout=None, what=None):
        """The first utterance after index since for which wanted(utterance) is true (or that
        equals wanted, a string); waits for it."""
        test = wanted if callable(wanted) else (lambda said: said == wanted)
        try:
            found = poll(lambda: [u for u in self.spoken(since) if test(u)],
                         timeout or self.timeout, what=what or f"Orca to say {wanted!r}")
        except AssertionError as e:
            raise AssertionError(f"{e}; it said {self.spoken(since)!r}; what it did last:\n"
                                 f"{self.events()}") from None
        return found[0]

    def events(self, last=80):
        """The end of what Orca did with the events it got, for a failure's message."""
        with self._lock:
            lines = [line for line in self._lines if EVENT_LINE.search(line)]
        return "\n".join(line[:200] for line in lines[-last:])

    def stop(self):
        """Ends Orca as a session's end does (SIGTERM) and returns all it said. What it said is
        read as it goes, so an Orca that hangs on its way out (it deregisters from the registry
        and its applications) is killed after a while, its words kept."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(self.timeout / 2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(self.timeout)
        self._close_slave()
        self._reader.join(self.timeout)
        return self.spoken()

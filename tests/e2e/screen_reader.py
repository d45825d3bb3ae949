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

Orca 43 writes its debug output through a block-buffered file and can hang on its way out,
deaf to SIGTERM; so it runs through a small wrapper that opens that one file line-buffered, and
every line is on disk as Orca writes it, also when it has to be killed. Its settings, data and
cache live in the session's home: speech, braille and sound are off, so it starts no speech
server, and nothing of the user's own Orca is read or changed. Orca refuses to start while
another Orca of the same user runs, so only one test may use it at a time (the CTest
RESOURCE_LOCK "orca").
"""

import json
import os
import re
import signal
import subprocess

from atspi import AGENT_PYTHON
from harness import TIMEOUT, poll

ORCA = "/usr/bin/orca"
# Runs Orca (argv[2], with the rest of argv) with its debug file (argv[1]) line-buffered.
LINE_BUFFERED = """
import builtins, runpy, sys
debug_file, orca, real_open = sys.argv[1], sys.argv[2], builtins.open
def opened(file, *args, **kwargs):
    return real_open(file, "w", 1) if file == debug_file else real_open(file, *args, **kwargs)
builtins.open = opened
sys.argv = [orca, "--debug-file=" + debug_file] + sys.argv[3:]
runpy.run_path(orca, run_name="__main__")
"""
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
        self._debug = os.path.join(home, "debug.out")
        self._lines = []
        self._read = 0  # bytes of the debug file in _lines
        self.proc = session._spawn([AGENT_PYTHON, "-c", LINE_BUFFERED, self._debug, ORCA,
                                    "-u", prefs],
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

    def _read_lines(self):
        """Every complete line Orca has written so far."""
        try:
            with open(self._debug, "rb") as f:
                f.seek(self._read)
                chunk = f.read()
        except FileNotFoundError:
            return self._lines
        complete = chunk[:chunk.rfind(b"\n") + 1]
        self._read += len(complete)
        self._lines.extend(line.decode(errors="replace") for line in complete.split(b"\n")[:-1])
        return self._lines

    def _output(self):
        log = os.path.join(self.session.home, "orca.out")
        with open(log, errors="replace") as f:
            return f.read()[-2000:]

    def _logged(self, text):
        return any(text in line for line in self._read_lines())

    def spoken(self, since=0):
        """What Orca has said so far (from index since), one utterance a line."""
        said = [m.group(1) for m in map(SPOKEN.search, self._read_lines()) if m]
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
        lines = [line for line in self._read_lines() if EVENT_LINE.search(line)]
        return "\n".join(line[:200] for line in lines[-last:])

    def stop(self):
        """Ends Orca as a session's end does (SIGTERM) and returns all it said. What it said is
        on disk line by line, so an Orca that hangs on its way out (it deregisters from the
        registry and its applications) is killed after a while, its words kept."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(self.timeout / 2)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(self.timeout)
        return self.spoken()

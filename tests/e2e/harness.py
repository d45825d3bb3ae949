# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Drives the real program on a private X server.

Every test gets its own Xvfb (display number chosen by the server through -displayfd), optionally
a window manager (openbox) and an Xft.dpi resource, and runs the program in a fresh working
directory.  Every wait polls against a deadline; every process started here is killed at cleanup.
"""

import ctypes
import functools
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

CAPTION = "QEM274- ini file demonstrator. Version 25 Jun 22"
APP_TITLE = "QEM274 Ini Demo"
STATE_FILE = "IniFileDemoIni.txt"
NOFORM_TITLE = "qem274_inifiles_noform"

# Upper bound of every wait for something that should happen; a wait ends as soon as its
# condition holds, so only a failure takes this long. CI runs this layer beside every other
# test, and a start of Xvfb, openbox and the program there can take seconds.
TIMEOUT = 30.0
QUIET = 0.7  # how long to watch for something that should not happen

SCREEN = (1920, 1080)

# The controls as designed at 96 dpi: left, top, width, height (None: the control sizes itself).
DESIGN = {
    "buSaveState": (40, 8, 75, 25),
    "buQuit": (168, 8, 75, 25),
    "eFirstTerm": (32, 40, 90, None),
    "eSecondTerm": (152, 40, 97, None),
}
DESIGNED_CLIENT = (291, 154)
DESIGNED_CORNER = (1422, 629)


def scaled(value, dpi):
    """The layout rule: value x dpi / 96, rounded to the nearest integer, halves to even."""
    return None if value is None else round(value * dpi / 96)  # round() goes half to even


def control(name, dpi=96):
    return tuple(scaled(v, dpi) for v in DESIGN[name])


def centre(name, dpi=96):
    left, top, width, height = control(name, dpi)
    return left + width // 2, top + (height if height else 20) // 2


def state_bytes(first="999", second="998", left=30, top=10, width=350, height=120):
    """The state file a save writes when no file was there before."""
    text = (
        f"[Terms]\r\nFirstTerm={first}\r\nSecondTerm={second}\r\n\r\n"
        f"[AppWindow]\r\nleft={left}\r\ntop={top}\r\nwidth={width}\r\nheight={height}\r\n"
    )
    return text.encode()


def _die_with_parent():
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def poll(fn, timeout=TIMEOUT, interval=0.02, what="condition"):
    """Calls fn until it returns something true, and returns that; fails after the deadline."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = fn()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


class Geometry:
    """A top-level window as the X server sees it: the client area and the frame around it."""

    def __init__(self, x, y, width, height, frame):
        self.x, self.y, self.width, self.height = x, y, width, height
        self.frame = frame  # (left, right, top, bottom); zeros without a window manager

    @property
    def outer(self):
        return (self.x - self.frame[0], self.y - self.frame[2])

    @property
    def recorded(self):
        """The four numbers the program must store: outer corner and client size."""
        return (*self.outer, self.width, self.height)

    def __repr__(self):
        return (f"Geometry(client {self.width}x{self.height} at {self.x},{self.y}, "
                f"frame {self.frame})")


class StateWrites:
    """Counts the writes of the state file in a directory (inotify through libc): a file renamed
    onto its name, or the file closed after it was written in place. A close after writing alone
    does not tell: a save holds the file it replaces open for writing too (its write lock needs
    that) and closes it unchanged. Opens are watched too: they keep the kernel from merging two
    identical close events that follow each other."""

    IN_MODIFY, IN_CLOSE_WRITE, IN_OPEN, IN_MOVED_TO = 0x2, 0x8, 0x20, 0x80

    def __init__(self, directory, name=b"IniFileDemoIni.txt"):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        mask = self.IN_MODIFY | self.IN_CLOSE_WRITE | self.IN_OPEN | self.IN_MOVED_TO
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(directory), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.name = name
        self.modified = False  # the file under the name, since it was last closed after writing
        self.total = 0

    def count(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.total
            i = 0
            while i < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, i)
                if data[i + 16:i + 16 + length].rstrip(b"\0") == self.name:
                    if mask & self.IN_MOVED_TO or (mask & self.IN_CLOSE_WRITE and self.modified):
                        self.total += 1
                    self.modified = bool(mask & self.IN_MODIFY) or (
                        self.modified and not mask & (self.IN_CLOSE_WRITE | self.IN_MOVED_TO))
                i += 16 + length

    def close(self):
        os.close(self.fd)


class XConnection:
    """Just enough of the X protocol to send client messages, which no installed tool does
    without a window manager (xdotool's windowclose destroys the window instead of asking)."""

    def __init__(self, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect(f"/tmp/.X11-unix/X{display}")
        self.sock.sendall(struct.pack("<BxHHHHxx", 0x6C, 11, 0, 0, 0))
        head = self._recv(8)
        extra = self._recv(struct.unpack("<H", head[6:8])[0] * 4)
        if head[0] != 1:
            raise RuntimeError(f"X connection refused: {extra[:head[1]]!r}")
        vendor_len, = struct.unpack("<H", extra[16:18])
        n_formats = extra[21]
        screens = 32 + (vendor_len + 3) // 4 * 4 + 8 * n_formats
        self.root, = struct.unpack("<I", extra[screens:screens + 4])
        self.atoms = {}

    def close(self):
        self.sock.close()

    def _recv(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("X server closed the connection")
            data += chunk
        return data

    def _reply(self):
        while True:
            packet = self._recv(32)
            if packet[0] == 0:
                raise RuntimeError(f"X error {packet[1]} for request {packet[10]}")
            if packet[0] == 1:
                return packet + self._recv(struct.unpack("<I", packet[4:8])[0] * 4)
            # an event: none is selected, but skip whatever comes

    def atom(self, name):
        if name not in self.atoms:
            raw = name.encode()
            pad = (4 - len(raw) % 4) % 4
            self.sock.sendall(struct.pack("<BBHHxx", 16, 0, 2 + (len(raw) + pad) // 4, len(raw))
                              + raw + b"\0" * pad)
            self.atoms[name] = struct.unpack("<I", self._reply()[8:12])[0]
        return self.atoms[name]

    def client_message(self, destination, window, type_name, data, mask=0):
        data = list(data) + [0] * (5 - len(data))
        event = struct.pack("<BBHII5I", 33, 32, 0, window, self.atom(type_name), *data)
        self.sock.sendall(struct.pack("<BBHII", 25, 0, 11, destination, mask) + event)
        self.sync()

    def sync(self):
        """GetInputFocus: its reply proves the server has handled every earlier request."""
        self.sock.sendall(struct.pack("<BxH", 43, 1))
        self._reply()


class Session:
    """One X server, with an optional window manager, and the programs started on it."""

    def __init__(self, test, wm=False, dpi=None, open_access=False):
        self.test = test
        self.wm = wm
        self.procs = []
        self.home = tempfile.mkdtemp(prefix="qem274-e2e-home-")
        test.addCleanup(shutil.rmtree, self.home, True)
        test.addCleanup(self._stop_all)
        self._start_x(open_access)
        if dpi is not None:
            self.run(["xrdb", "-merge", "-"], input=f"Xft.dpi: {dpi}\n")
            got = self.run(["xrdb", "-query"])
            if f"Xft.dpi:\t{dpi}" not in got:
                raise RuntimeError(f"Xft.dpi not set: {got!r}")
        if wm:
            self._start_wm()

    # -- processes ------------------------------------------------------------------------

    def _stop_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait(TIMEOUT)
        for log in getattr(self, "_logs", []):
            log.close()

    def _spawn(self, argv, **kwargs):
        # Each in a process group of its own, killed at cleanup; and killed by the kernel should
        # the test itself be killed (a CTest timeout) before it can clean up.
        proc = subprocess.Popen(argv, start_new_session=True, preexec_fn=_die_with_parent,
                                **kwargs)
        self.procs.append(proc)
        return proc

    def _log(self, name):
        if not hasattr(self, "_logs"):
            self._logs = []
        f = open(os.path.join(self.home, name), "w+b")
        self._logs.append(f)
        return f

    def _start_x(self, open_access):
        r, w = os.pipe()
        argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                "-nolisten", "tcp", "-noreset"]
        if open_access:
            argv.append("-ac")
        self.xvfb = self._spawn(argv, pass_fds=(w,), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=self._log("xvfb.log"))
        os.close(w)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display in time")
                chunk = os.read(r, 16)
                if not chunk:
                    raise RuntimeError("Xvfb exited before reporting its display")
                number += chunk
        finally:
            os.close(r)
        self.display_number = int(number)
        self.display = f":{self.display_number}"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "DISPLAY": self.display,
            "LC_ALL": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.home,
        }
        os.chmod(self.home, 0o700)
        self.x = XConnection(self.display_number)
        self.test.addCleanup(self.x.close)

    def _start_wm(self):
        self._spawn(["openbox", "--config-file", os.path.join(HERE, "openbox-rc.xml")],
                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=self._log("openbox.log"))
        poll(lambda: "window id #" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
             what="openbox to take over the screen")

    def run(self, argv, input=None, check=True):
        """Runs an X tool on this display and returns its output."""
        result = subprocess.run(argv, env=self.env, input=input, capture_output=True, text=True,
                                timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise RuntimeError(f"{argv} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def start_program(self, exe, cwd, user=None, extra_env=None):
        env = dict(self.env, QT_QPA_PLATFORM="xcb")
        if extra_env:
            env.update(extra_env)
        argv = [exe]
        if user:
            if os.geteuid() != 0:
                self.test.fail(f"running the program as {user} needs root")
            # The unprivileged user needs a runtime directory of its own.
            runtime = tempfile.mkdtemp(prefix="qem274-e2e-run-")
            self.test.addCleanup(shutil.rmtree, runtime, True)
            shutil.chown(runtime, user)
            env["XDG_RUNTIME_DIR"] = runtime
            env["HOME"] = runtime
            argv = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups", exe]
        err = self._log(f"program-{len(self.procs)}.err")
        proc = self._spawn(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=err)
        return Program(self, proc, err)

    # -- windows --------------------------------------------------------------------------

    def search(self, title=None, visible=True, pid=None):
        """Top-level windows with exactly this title (any title when None)."""
        argv = ["xdotool", "search", "--all"] + (["--onlyvisible"] if visible else [])
        if pid is not None:
            argv += ["--pid", str(pid)]
        pattern = "" if title is None else "^" + re.escape(title) + "$"
        out = self.run(argv + ["--name", pattern], check=False)
        return [int(w) for w in out.split() if int(w) != self.x.root]

    def wait_window(self, title, timeout=TIMEOUT):
        """The one visible top-level window with exactly this title."""
        found = poll(lambda: self.search(title), timeout, what=f"a window titled {title!r}")
        if len(found) != 1:
            raise AssertionError(f"{len(found)} windows titled {title!r}")
        return found[0]

    def wait_gone(self, window, timeout=TIMEOUT):
        poll(lambda: not self.is_viewable(window), timeout, what=f"window {window} to go")

    def is_viewable(self, window):
        out = self.run(["xwininfo", "-id", str(window)], check=False)
        return "Map State: IsViewable" in out

    def prop(self, window, name, fmt=None):
        argv = ["xprop", "-id", str(window), "-notype", "-len", "100000000"]
        if fmt:
            argv += ["-f", name, fmt]
        out = self.run(argv + [name], check=False).strip()
        if "not found" in out or "no such atom" in out or "=" not in out and ":" not in out:
            return None
        return out

    def text_prop(self, window, name):
        out = self.prop(window, name)
        if out is None:
            return None
        return out.split("=", 1)[1].strip()

    def icon_sizes(self, window):
        out = self.prop(window, "_NET_WM_ICON", "32c")
        if out is None:
            return []
        values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
        sizes, i = [], 0
        while i + 2 <= len(values):
            w, h = values[i], values[i + 1]
            sizes.append((w, h))
            i += 2 + w * h
        if i != len(values):
            raise AssertionError(f"malformed _NET_WM_ICON ({len(values)} values)")
        return sizes

    def frame_extents(self, window):
        out = self.prop(window, "_NET_FRAME_EXTENTS")
        if out is None or "=" not in out:
            return (0, 0, 0, 0)
        return tuple(int(v) for v in out.split("=", 1)[1].split(","))

    def geometry(self, window):
        out = self.run(["xwininfo", "-id", str(window)])
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            values[key] = int(re.search(r"^\s*" + key + r":\s*(-?\d+)", out, re.M).group(1))
        frame = self.frame_extents(window) if self.wm else (0, 0, 0, 0)
        return Geometry(values["Absolute upper-left X"], values["Absolute upper-left Y"],
                        values["Width"], values["Height"], frame)

    def wait_geometry(self, window, recorded, timeout=TIMEOUT):
        """Waits until the window's outer corner and client size are the given four numbers."""
        return poll(lambda: (lambda g: g if g.recorded == tuple(recorded) else None)(
            self.geometry(window)), timeout, what=f"geometry {tuple(recorded)} of {window}")

    def wait_settled(self, window, timeout=TIMEOUT, quiet=0.3):
        """Waits until the window's geometry has stayed the same for a short while."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while True:
            now = self.geometry(window)
            if last is None or now.recorded != last.recorded or now.frame != last.frame:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return now
            if time.monotonic() >= deadline:
                raise AssertionError(f"geometry of {window} did not settle: {now}")
            time.sleep(0.03)

    def focus(self):
        out = self.run(["xdotool", "getwindowfocus"], check=False).strip()
        return int(out) if out.isdigit() else None

    def wait_focus(self, window, timeout=TIMEOUT):
        poll(lambda: self.focus() == window, timeout, what=f"focus on window {window}")

    def net_wm_state(self, window):
        out = self.prop(window, "_NET_WM_STATE")
        if out is None or "=" not in out:
            return set()
        return {s.strip() for s in out.split("=", 1)[1].split(",") if s.strip()}

    def start_weston(self):
        """A Wayland compositor without a seat (weston's headless backend: no input device, so
        no window ever gets the keyboard focus) on a socket and runtime directory of its own.
        Returns the environment a client needs to reach it; the process is in self.weston."""
        runtime = tempfile.mkdtemp(prefix="qem274-e2e-wayland-")
        self.test.addCleanup(shutil.rmtree, runtime, True)
        os.chmod(runtime, 0o700)
        socket_name = "wayland-qem274"
        self.weston = self._spawn(
            ["weston", "--backend=headless-backend.so", f"--socket={socket_name}",
             "--idle-time=0"],
            env=dict(self.env, XDG_RUNTIME_DIR=runtime), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self._log("weston.log"))
        poll(lambda: os.path.exists(os.path.join(runtime, socket_name)), what="weston's socket")
        return {"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": socket_name,
                "XDG_SESSION_TYPE": "wayland"}

    def start_wayland_program(self, exe, cwd, wayland, extra_env=None):
        """The program on the compositor of start_weston(): no DISPLAY, so it takes Wayland."""
        env = dict(self.env, **(extra_env or {}), **wayland)
        env.pop("DISPLAY", None)
        err = self._log(f"program-{len(self.procs)}.err")
        proc = self._spawn([exe], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=err)
        return Program(self, proc, err)

    def start_other_window(self):
        """Another client's window, to take the focus away from the program."""
        self._spawn(["xmessage", "-geometry", "+1200+700", "-name", "other", "another window"],
                    env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL)
        return self.wait_window("other")

    # -- input ----------------------------------------------------------------------------

    def key(self, *keys):
        """Keys through XTEST, to whichever window has the focus."""
        self.run(["xdotool", "key", "--clearmodifiers", *keys])

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "20", "--", text])

    def click_control(self, window, name, dpi=96):
        self.click(window, *centre(name, dpi))

    def click(self, window, x, y):
        """A left click at client coordinates of the window, through XTEST."""
        self.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y),
                  "click", "1"])

    def close_request(self, window):
        """What a window manager does for the close box: WM_DELETE_WINDOW to the client."""
        self.x.client_message(window, window, "WM_PROTOCOLS",
                              [self.x.atom("WM_DELETE_WINDOW"), 0])

    def maximise(self, window):
        self.run(["wmctrl", "-i", "-r", hex(window), "-b", "add,maximized_vert,maximized_horz"])
        poll(lambda: {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
             <= self.net_wm_state(window), what="the window to be maximised")

    def minimise(self, window):
        self.run(["xdotool", "windowminimize", str(window)])
        poll(lambda: not self.is_viewable(window), what="the window to be minimised")

    def restore(self, window):
        self.run(["xdotool", "windowactivate", str(window)])
        poll(lambda: self.is_viewable(window), what="the window to be restored")

    def move_resize(self, window, x, y, width=-1, height=-1):
        """A move (and resize) carried out by the window manager; x, y is the outer corner."""
        self.run(["wmctrl", "-i", "-r", hex(window), "-e", f"0,{x},{y},{width},{height}"])

    def screenshot(self, window):
        """The window's pixels as (width, height, bytes per pixel, rows of bytes)."""
        data = subprocess.run(["xwd", "-silent", "-id", str(window)], env=self.env,
                              capture_output=True, timeout=TIMEOUT, check=True).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height = fields[0], fields[4], fields[5]
        bpp, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
        offset = header_size + 12 * ncolors
        step = bpp // 8
        rows = [data[offset + r * bytes_per_line: offset + r * bytes_per_line + width * step]
                for r in range(height)]
        return width, height, step, rows

    def crop(self, window, x0, y0, x1, y1):
        width, height, step, rows = self.screenshot(window)
        return b"".join(row[x0 * step:x1 * step] for row in rows[y0:y1])


class Program:
    def __init__(self, session, proc, err=None):
        self.session = session
        self.proc = proc
        self.err = err  # the open log its stderr goes to, if known

    def stderr(self):
        """What the program wrote to stderr so far, as bytes."""
        if self.err is None:
            with open(os.path.join(self.session.home, "program.err"), "rb") as f:
                return f.read()
        if self.err.closed:
            return b""
        self.err.flush()
        self.err.seek(0)
        return self.err.read()

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout} s") from None

    def running(self):
        return self.proc.poll() is None

    def kill(self):
        """Ends the program at once, without its close path (no save)."""
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(TIMEOUT)



def with_and_without_window_manager(test):
    """Runs the test once without and once with a window manager, each in a subtest of its own
    that starts with no state file; the test gets the fresh session as its argument."""
    @functools.wraps(test)
    def each(self):
        for wm in (False, True):
            with self.subTest(wm=wm):
                if os.path.exists(self.state_path):
                    os.unlink(self.state_path)
                test(self, self.session(wm=wm))
    return each


class E2ETestCase(unittest.TestCase):
    """Each test: a fresh working directory; sessions and programs cleaned up afterwards."""

    exe = os.environ.get("QEM274_EXE", "")
    noform_exe = os.environ.get("QEM274_NOFORM_EXE", "")

    def setUp(self):
        if not self.exe or not os.access(self.exe, os.X_OK):
            self.fail("QEM274_EXE must name the built program")
        self.cwd = tempfile.mkdtemp(prefix="qem274-e2e-cwd-")
        self.addCleanup(shutil.rmtree, self.cwd, True)
        self.state_path = os.path.join(self.cwd, STATE_FILE)

    def watch_writes(self):
        watch = StateWrites(self.cwd)
        self.addCleanup(watch.close)
        return watch

    def session(self, **kwargs):
        return Session(self, **kwargs)

    def write_state(self, data):
        with open(self.state_path, "wb") as f:
            f.write(data)

    def read_state(self):
        with open(self.state_path, "rb") as f:
            return f.read()

    def wait_state(self, expected, timeout=TIMEOUT):
        """Waits until the state file holds exactly these bytes."""
        def current():
            try:
                return self.read_state() == expected
            except FileNotFoundError:
                return False
        try:
            poll(current, timeout, what="the state file")
        except AssertionError:
            self.assertState(expected)

    def assertState(self, expected):
        got = self.read_state() if os.path.exists(self.state_path) else None
        self.assertEqual(got, expected, f"state file\n got: {got!r}\nwant: {expected!r}")

    def assertNoState(self):
        self.assertFalse(os.path.exists(self.state_path), "no state file expected")

    def start(self, session, exe=None, cwd=None, **kwargs):
        return session.start_program(exe or self.exe, cwd or self.cwd, **kwargs)

    def start_main(self, session, recorded=(30, 10, 350, 120), **kwargs):
        """Starts the program and waits until its window shows the loaded geometry."""
        program = self.start(session, **kwargs)
        window = session.wait_window(CAPTION)
        session.wait_geometry(window, recorded)
        return program, window

    def assertExit(self, program, code, timeout=TIMEOUT):
        try:
            got = program.wait_exit(timeout)
        except AssertionError as e:
            raise AssertionError(f"{e}; its stderr: {program.stderr()!r}") from None
        self.assertEqual(got, code, f"exit code; stderr: {program.stderr()!r}")

    def assertNoWindow(self, session, title, quiet=QUIET):
        """Watches for a while that no window with this title appears."""
        deadline = time.monotonic() + quiet
        while time.monotonic() < deadline:
            self.assertEqual(session.search(title), [], f"unexpected window {title!r}")
            time.sleep(0.05)

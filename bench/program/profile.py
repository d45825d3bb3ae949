#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Where a start goes, from exec to the loaded frame: reads `perf script` output of a profile that
profile.sh took (cpu-clock samples and context switches, with call stacks) and the benchmark's
lines "start PID STARTED_NS LOADED_NS", and prints one table row per cost.

Only the main thread is on the way to the loaded frame; its time is on the processor (sampled)
or off it (from each switch out to the switch back in, named by the stack it blocked in, or
"preempted" when it was runnable). Each sample and each pause is put in the first category that
one of its stack frames matches, innermost first; a stack that matches none goes to the library
of its innermost frame outside the C and C++ run-time.

    profile.py PERF_SCRIPT_OUTPUT STARTS_FILE LABEL
"""
import os
import re
import sys
from collections import defaultdict

# (category, what a frame's symbol or library must match); the first category any frame of a
# stack matches, innermost frame first, takes the sample.
RULES = [
    ("exec and dynamic linking", r"ld-linux|_dl_|dl_main|do_execveat|load_elf_binary|dlopen"),
    ("icon", r"QIcon|QPixmapIconEngine|QPngHandler|png_|libpng|setWindowIcon|mainIcon|"
             r"QXcbWindow::setWindowIcon"),
    ("fonts and text shaping", r"libfontconfig|libexpat|libfreetype|libharfbuzz|QFontDatabase|"
                               r"QFontEngine|QFontconfigDatabase|QFontCache|QFreetypeFace|"
                               r"QTextEngine|QFontMetrics|QFont::|QFontPrivate|QTextLayout|"
                               r"QStackTextEngine"),
    ("keyboard, locale and compose", r"libxkbcommon|xkb_|QXcbKeyboard|QComposeInputContext|"
                                     r"QInputContext|QPlatformInputContext|libicu|QLocale|"
                                     r"QSystemLocale|QTextCodec|QStringConverter|setlocale|"
                                     r"newlocale|_nl_"),
    ("accessibility and D-Bus", r"libdbus|libQt6DBus|QDBus|QAccessible|QSpi|AtSpi|DBusConnection|"
                                r"QGenericUnixServices"),
    ("style and palette", r"QStyle|QFusionStyle|QCommonStyle|QPalette|QPlatformTheme|"
                          r"QGenericUnixTheme|QKdeTheme|QGnomeTheme"),
    ("first paint", r"QWidgetRepaintManager|QPainter|QRasterPaintEngine|QPaintEngine|"
                    r"QBackingStore|QXcbBackingStore|drawWidget|paintEvent|QRasterize|"
                    r"qt_memfill|qt_blend|comp_func|QImage::fill|QXcbShmImage|QPaintDevice"),
    ("state file read", r"TIniFile|ini_file::|QSettings|QConfFile|QIniFormat|IniDocument"),
    ("platform plugin and X connection", r"libqxcb|libQt6XcbQpa|libxcb|libX11|libXau|libXdmcp|"
                                         r"libXrender|libXi|libXext|libSM|libICE|QXcb|xcb_|QFactoryLoader|QLibrary|"
                                         r"QPluginLoader|QPlatformIntegration|QElfParser|"
                                         r"qt_get_metadata|QJsonDocument|QCborValue|"
                                         r"libEGL|libGLX|libGL"),
]
RULES = [(name, re.compile(pattern)) for name, pattern in RULES]
PREEMPTED = "preempted (runnable, the machine is shared)"
PROFILER = "the profiler itself (events copied to each thread)"
RUNTIME = re.compile(r"libc\.so|libstdc\+\+|libgcc|libm\.so|libpthread|\[kernel|\[unknown\]|^inlined$")

DEBUG = bool(os.environ.get("QEM274_PROFILE_STACKS"))
HEADER = re.compile(r"^(.*?)\s+(\d+)/(\d+)\s+(\d+\.\d+):\s+(?:(\d+)\s+)?(\S+?):?(?:\s+(.*))?$")
FRAME = re.compile(r"^\s+[0-9a-f]+ (.*) \((.*)\)$")


def library(dso):
    return dso.rsplit("/", 1)[-1]


def categorise(frames, own):
    """The category of a stack, or None when its user part was not unwound far enough to tell."""
    if any("perf_event_init_task" in sym for sym, _ in frames):
        return PROFILER
    for name, matcher in RULES:
        for sym, dso in frames:
            if matcher.search(sym) or matcher.search(dso):
                return name
    for sym, dso in frames:
        if RUNTIME.search(dso):
            continue
        if own.search(dso):
            return "our own code"
        if re.search(r"libQt6", dso):
            return "Qt core, GUI and widgets: the rest"
        return None
    return None


def events(lines):
    record = None
    for line in lines:
        if not line.strip():
            continue
        if line[0] not in " \t":
            if record:
                yield record
            m = HEADER.match(line.rstrip("\n"))
            record = None
            if m:
                record = {"pid": int(m.group(2)), "tid": int(m.group(3)),
                          "time": round(float(m.group(4)) * 1e9), "period": int(m.group(5) or 0),
                          "event": m.group(6), "rest": m.group(7) or "", "frames": []}
        elif record is not None:
            f = FRAME.match(line.rstrip("\n"))
            if f:
                record["frames"].append((f.group(1), f.group(2)))
    if record:
        yield record


def stack_text(frames):
    return " < ".join(f"{sym}@{library(dso)}" for sym, dso in frames[:16])


def main():
    script, starts_file, label = sys.argv[1:4]
    windows = {}
    for line in open(starts_file):
        parts = line.split()
        if len(parts) == 4 and parts[0] == "start":
            windows[int(parts[1])] = (int(parts[2]), int(parts[3]))
    n = len(windows)
    if not n:
        sys.exit("profile.py: no starts in " + starts_file)
    own = re.compile(r"qem274_inifiles|bench_program_same_job|bench_program_baseline")
    # The main thread's time, in order: [time, category or None, ms, on the processor?, stack]
    timeline = defaultdict(list)
    other_threads = 0.0
    blocked = {}
    last_switch = {}
    with open(script, errors="replace") as text:
        for e in events(text):
            window = windows.get(e["pid"])
            if not window or not window[0] <= e["time"] <= window[1] + 50_000_000:
                continue
            start, end = window
            main_thread = e["tid"] == e["pid"]
            if e["event"].startswith("cpu-clock"):
                if e["time"] > end:
                    continue
                if main_thread:
                    timeline[e["pid"]].append([e["time"], categorise(e["frames"], own),
                                               e["period"] / 1e6, True, e["frames"]])
                else:
                    other_threads += e["period"] / 1e6
            elif not main_thread:
                continue
            elif e["event"] == "sched:sched_switch":
                last_switch[e["tid"]] = (e["frames"], "prev_state=R" in e["rest"])
            elif e["event"] == "PERF_RECORD_SWITCH" and e["rest"].startswith("OUT"):
                frames, runnable = last_switch.pop(e["tid"], ([], False))
                blocked[e["tid"]] = (e["time"], frames, runnable or "preempt" in e["rest"])
            elif e["event"] == "PERF_RECORD_SWITCH" and e["tid"] in blocked:
                since, frames, preempted = blocked.pop(e["tid"])
                span = (min(e["time"], end) - max(since, start)) / 1e6
                if span > 0:
                    why = PREEMPTED if preempted else categorise(frames, own)
                    timeline[e["pid"]].append([since, why, span, False, frames])
    # The kernel's unwinder stops inside the C library's system calls, so a pause, and a sample
    # in such a call, is charged to what the thread last did that the stacks do tell.
    for items in timeline.values():
        items.sort(key=lambda item: item[0])
        last = None
        for item in items:
            if item[1] is None:
                item[1] = last
            else:
                last = item[1]
        following = None
        for item in reversed(items):
            if item[1] is None:
                item[1] = following or "unknown"
            else:
                following = item[1]
    on_cpu = defaultdict(float)
    waiting = defaultdict(float)
    stacks = defaultdict(lambda: defaultdict(float))
    for items in timeline.values():
        for _, why, ms, running, frames in items:
            (on_cpu if running else waiting)[why] += ms / n
            stacks[why][("" if running else "(off) ") + stack_text(frames)] += ms / n
    if DEBUG:
        for why, by_stack in stacks.items():
            print(f"== {why}")
            for stack, ms in sorted(by_stack.items(), key=lambda kv: -kv[1])[:10]:
                print(f"  {ms:7.3f}  {stack}")
    wall = sum(end - start for start, end in windows.values()) / 1e6 / n
    accounted = sum(on_cpu.values()) + sum(waiting.values())
    print(f"{label}: {n} starts, fork to loaded frame {wall:.1f} ms each (profiled); the other "
          f"threads ran {other_threads / n:.1f} ms beside the main thread")
    print(f"| {'main thread, fork to loaded frame':<50} | on CPU ms | waiting ms | total ms | share |")
    print(f"|{'-' * 52}|----------:|-----------:|---------:|------:|")
    names = [name for name, _ in RULES] + ["our own code", "Qt core, GUI and widgets: the rest",
                                           PREEMPTED, PROFILER, "unknown"]
    for name in names:
        total = on_cpu[name] + waiting[name]
        if total > 0:
            print(f"| {name:<50} | {on_cpu[name]:9.2f} | {waiting[name]:10.2f} | {total:8.2f} | "
                  f"{100 * total / wall:4.1f}% |")
    rest = wall - accounted
    print(f"| {'not seen (fork to exec, lost records)':<50} | {'':9} | {'':10} | {rest:8.2f} | "
          f"{100 * rest / wall:4.1f}% |")


if __name__ == "__main__":
    main()

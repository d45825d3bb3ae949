# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The program as installed: from `cmake --install` into a directory (CTest), from the package
unpacked into a directory (the package preset), or from the package installed with apt
(tools/package-test.sh on a disposable machine, QEM274_EXE=/usr/bin/...). The prefix is the
directory above the executable's bin/."""

import configparser
import os
import shutil
import struct
import subprocess

from harness import APP_TITLE, CAPTION, TIMEOUT, E2ETestCase, state_bytes

ICON_SIZES = (16, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is no PNG image")
    return struct.unpack(">II", head[16:24])


class InstalledProgram(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.bindir = os.path.dirname(os.path.abspath(self.exe))
        self.prefix = os.path.dirname(self.bindir)
        self.assertEqual(os.path.basename(self.bindir), "bin", "the program is installed in bin/")

    def desktop_entry(self):
        path = os.path.join(self.prefix, "share", "applications",
                            "org.example.qem274_inifiles.desktop")
        self.assertTrue(os.path.isfile(path), f"no desktop entry at {path}")
        result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True,
                                timeout=TIMEOUT)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""),
                         "desktop-file-validate")
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str  # keys are case-sensitive
        parser.read(path, encoding="utf-8")
        return parser["Desktop Entry"]

    def test_starts_saves_and_exits_as_the_desktop_entry_says(self):
        entry = self.desktop_entry()
        self.assertEqual(entry["Name"], APP_TITLE)
        self.assertEqual(entry["Categories"], "Utility;")
        # The entry starts this very program: Exec names it, and it lies in the prefix's bin/.
        self.assertEqual(entry["Exec"], os.path.basename(self.exe))
        self.assertTrue(os.access(os.path.join(self.bindir, entry["Exec"]), os.X_OK))
        if self.prefix == "/usr":
            self.assertEqual(shutil.which(entry["Exec"]), self.exe)
        for size in ICON_SIZES:
            with self.subTest(icon=size):
                icon = os.path.join(self.prefix, "share", "icons", "hicolor", f"{size}x{size}",
                                    "apps", entry["Icon"] + ".png")
                self.assertTrue(os.path.isfile(icon), f"no icon at {icon}")
                self.assertEqual(png_size(icon), (size, size))
        self.assertFalse(os.path.exists(os.path.join(self.bindir, "qem274_inifiles_noform")),
                         "the test-only build is not installed")
        # `man qem274_inifiles` finds the page in the prefix's manual tree and formats it.
        page = subprocess.run(["man", "-M", os.path.join(self.prefix, "share", "man"), "1",
                               entry["Exec"]], capture_output=True, text=True, timeout=TIMEOUT,
                              env=dict(os.environ, MANWIDTH="100", MANPAGER="cat", PAGER="cat"))
        self.assertEqual(page.returncode, 0, page.stderr)
        self.assertIn(f"{entry['Exec']} - add and multiply two whole numbers", page.stdout)
        metainfo = os.path.join(self.prefix, "share", "metainfo",
                                "org.example.qem274_inifiles.metainfo.xml")
        self.assertTrue(os.path.isfile(metainfo), f"no AppStream metadata at {metainfo}")

        s = self.session(wm=True)
        writes = self.watch_writes()
        program, window = self.start_main(s)
        # Task bars find the entry of a window through the class in its WM_CLASS.
        self.assertEqual(s.text_prop(window, "WM_CLASS"),
                         f'"qem274_inifiles", "{entry["StartupWMClass"]}"')
        self.assertEqual(s.text_prop(window, "_NET_WM_NAME"), f'"{CAPTION}"')
        s.wait_focus(window)
        s.click_control(window, "buQuit")
        self.assertExit(program, 0)
        self.assertState(state_bytes())
        self.assertEqual(writes.count(), 6, "writes of the state file")

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""The Debian package as a Debian user and a Debian maintainer see it, without installing it.

make_package.sh has made the package into QEM274_PACKAGE_OUT/deb and unpacked it into
QEM274_PACKAGE_OUT/root. Each class needs one outside tool and is skipped, saying which package
brings it, where that tool is missing."""

import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ET

OUT = os.environ.get("QEM274_PACKAGE_OUT", "")
SOURCE = os.environ.get("QEM274_SOURCE_DIR", "")
TIMEOUT = 120

PROGRAM = "usr/bin/qem274_inifiles"
MANPAGE = "usr/share/man/man1/qem274_inifiles.1.gz"
DESKTOP = "usr/share/applications/org.example.qem274_inifiles.desktop"
METAINFO = "usr/share/metainfo/org.example.qem274_inifiles.metainfo.xml"
DOC = "usr/share/doc/qem274-inifiles"


def deb():
    debs = glob.glob(os.path.join(OUT, "deb", "*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one .deb in {OUT}/deb, found {debs}")
    return debs[0]


def unpacked(path):
    return os.path.join(OUT, "root", path)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=TIMEOUT, **kwargs)


def need(test, tool, package):
    if shutil.which(tool) is None:
        test.skipTest(f"{tool} is not installed (Debian package {package})")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is no PNG image")
    return struct.unpack(">II", head[16:24])


class PackageFiles(unittest.TestCase):
    def field(self, name):
        return run(["dpkg-deb", "--field", deb(), name], check=True).stdout.rstrip("\n")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "qem274-inifiles")
        self.assertEqual(self.field("Version"), os.environ["QEM274_VERSION"])
        self.assertEqual(self.field("Maintainer"), os.environ["QEM274_PACKAGE_MAINTAINER"])
        # dpkg-shlibdeps found the Qt libraries the program links.
        depends = self.field("Depends")
        for library in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libc6"):
            self.assertRegex(depends, rf"(^|, ){library} \(>= ", "Depends")
        synopsis, *extended = self.field("Description").split("\n")
        self.assertTrue(extended, "an extended description follows the synopsis")
        self.assertNotIn(synopsis.strip(), [line.strip() for line in extended])
        for line in [synopsis, *extended]:
            self.assertLess(len(line), 80, f"description line too long: {line!r}")

    def test_exactly_the_installed_files(self):
        listing = run(["dpkg-deb", "--contents", deb()], check=True).stdout.splitlines()
        files = {}
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path.removeprefix("./")] = (mode, owner)
        expected = {PROGRAM: ("-rwxr-xr-x", "root/root")}
        for path in (DESKTOP, MANPAGE, METAINFO, f"{DOC}/copyright", f"{DOC}/changelog.gz",
                     *(f"usr/share/icons/hicolor/{s}x{s}/apps/qem274_inifiles.png"
                       for s in (16, 32, 48, 64, 128, 256))):
            expected[path] = ("-rw-r--r--", "root/root")
        self.assertEqual(files, expected)
        for path in files:
            self.assertTrue(os.path.isfile(unpacked(path)), f"{path} is not unpacked")

    def test_compressed_files_carry_no_name_or_time(self):
        # gzip -9n: the bytes follow from the text alone, as Debian's tools make them.
        for path in (MANPAGE, f"{DOC}/changelog.gz"):
            with self.subTest(path=path), open(unpacked(path), "rb") as f:
                head = f.read(10)
                self.assertEqual(head[:3], b"\x1f\x8b\x08")
                self.assertEqual(head[3] & 0x08, 0, "no file name stored")
                self.assertEqual(struct.unpack("<I", head[4:8])[0], 0, "no time stamp stored")

    def test_changelog_names_this_version(self):
        with gzip.open(unpacked(f"{DOC}/changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertEqual(first.split()[:2],
                         ["qem274-inifiles", f"({os.environ['QEM274_VERSION']})"])


class Lint(unittest.TestCase):
    def test_lintian_reports_no_error_and_no_warning(self):
        need(self, "lintian", "lintian")
        result = run(["lintian", "--display-info", "--fail-on", "error,warning", deb()])
        print(result.stdout, end="")
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stderr)


class AppStream(unittest.TestCase):
    def test_metainfo_validates(self):
        need(self, "appstreamcli", "appstream")
        # --no-net: the screenshots' web address is the one the build was given
        # (QEM274_SCREENSHOT_BASE_URL), which this machine need not reach.
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", unpacked(METAINFO)])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWI]: ", result.stdout)

    def test_metainfo_matches_the_desktop_entry_and_docs(self):
        component = ET.parse(unpacked(METAINFO)).getroot()
        launchable = component.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text),
                         ("desktop-id", os.path.basename(DESKTOP)))
        # One name for the application: the entry is named after the id, as is the metadata.
        self.assertEqual(component.findtext("id") + ".desktop", os.path.basename(DESKTOP))
        self.assertEqual(component.findtext("id") + ".metainfo.xml", os.path.basename(METAINFO))
        self.assertEqual(component.findtext("provides/binary"), os.path.basename(PROGRAM))
        images = component.findall("screenshots/screenshot/image")
        names = sorted(os.path.basename(image.text) for image in images)
        self.assertEqual(names, sorted(os.listdir(os.path.join(SOURCE, "docs"))),
                         "every screenshot of docs/ and nothing else")
        for image in images:
            with self.subTest(image=image.text):
                self.assertRegex(image.text, r"^https://")
                size = png_size(os.path.join(SOURCE, "docs", os.path.basename(image.text)))
                self.assertEqual((int(image.get("width")), int(image.get("height"))), size)

    def test_desktop_entry_validates_and_has_keywords(self):
        need(self, "desktop-file-validate", "desktop-file-utils")
        result = run(["desktop-file-validate", unpacked(DESKTOP)])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(unpacked(DESKTOP), encoding="utf-8") as f:
            keywords = [line for line in f if line.startswith("Keywords=")]
        self.assertEqual(len(keywords), 1)
        self.assertIn("calculator;", keywords[0])


class ManualPage(unittest.TestCase):
    def render(self):
        need(self, "man", "man-db")
        env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", unpacked(MANPAGE)], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, ""), "man and groff warnings")
        return result.stdout

    def test_reads_with_man_and_has_the_sections(self):
        text = self.render()
        headings = re.findall(r"(?m)^([A-Z][A-Z ]+)$", text)
        self.assertEqual(headings, ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS",
                                    "DIAGNOSTICS", "ENVIRONMENT", "FILES", "SEE ALSO"])
        self.assertRegex(text, r"(?m)^ +qem274_inifiles - ")
        for key in ("FirstTerm", "SecondTerm", "left", "top", "width", "height",
                    "IniFileDemoIni.txt"):
            self.assertIn(key, text)

    def test_exit_status_is_the_readme_s(self):
        # The README and the manual page each list the exit codes; they must not drift apart.
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        section = re.search(r"(?ms)^## Exit codes\n(.*?)(?=^## )", readme).group(1)
        readme_codes = sorted(set(re.findall(r"(?<![\w.-])(\d+)(?= (?:after|when|if)\b)",
                                             section)))
        text = self.render()
        status = re.search(r"(?ms)^EXIT STATUS\n(.*?)(?=^[A-Z])", text).group(1)
        man_codes = sorted(set(re.findall(r"(?m)^ {7}(\d+)(?: |$)", status)))
        self.assertTrue(readme_codes, "the README lists exit codes")
        self.assertEqual(man_codes, readme_codes)


class Hardening(unittest.TestCase):
    """What Debian's hardening flags leave in the program: PIE, full RELRO (RELRO with
    BIND_NOW), the stack protector and fortified libc calls."""

    def readelf(self, *options):
        need(self, "readelf", "binutils")
        return run(["readelf", "-W", *options, unpacked(PROGRAM)], check=True).stdout

    def test_pie_relro_bindnow(self):
        self.assertRegex(self.readelf("-h"), r"Type:\s+DYN ")
        dynamic = self.readelf("-d")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bPIE\b")
        self.assertRegex(dynamic, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b")
        self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
        self.assertRegex(self.readelf("-l"), r"\bGNU_RELRO\b")

    def test_stack_protector_and_fortify(self):
        symbols = self.readelf("--dyn-syms")
        self.assertRegex(symbols, r"\b__stack_chk_fail\b")
        self.assertRegex(symbols, r"\b__\w+_chk\b", "a fortified libc call")


if __name__ == "__main__":
    unittest.main()

# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""tools/check.sh and the pre-commit hook on a scratch repository: a copy of the script and of the repository's
.clang-format and .clang-tidy in a fresh git repository with a main branch, a database that
lists its files the way CMake writes one, and one file per case. Each case names the checks
that must fail, none for a clean file, so a check that never fails or always fails shows."""

import json
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SOURCE = os.environ.get("QEM274_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
TIMEOUT = 120

CLEAN = """\
int twice(int x)
{
    return 2 * x;
}
"""
MISFORMATTED = """\
int twice( int x ) { return 2*x; }
"""
# misc-redundant-expression: formatted, and no finding of cppcheck's enabled severities.
TIDY_FINDING = """\
int twice(int x)
{
    if (x == x)
        return 2 * x;
    return 0;
}
"""
# A member the constructor leaves unset, never read: cppcheck's uninitMemberVar, which the
# enabled clang-tidy checks do not look for.
CPPCHECK_FINDING = """\
class Counter
{
public:
    Counter() { }
    int count() const { return m_count; }

private:
    int m_count;
};
"""


class Check(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="qem274-check-")
        self.addCleanup(shutil.rmtree, self.repo)
        os.makedirs(os.path.join(self.repo, "tools"))
        shutil.copy(os.path.join(SOURCE, "tools", "check.sh"), os.path.join(self.repo, "tools"))
        for name in (".clang-format", ".clang-tidy"):
            shutil.copy(os.path.join(SOURCE, name), self.repo)
        with open(os.path.join(self.repo, ".gitignore"), "w", encoding="utf-8") as f:
            f.write("/build/\n/clone/\n")
        self.git("init", "-q", "-b", "main")
        self.write("ini_file/base.cpp", CLEAN)
        self.git("add", ".")
        self.git("commit", "-q", "-m", "base")
        self.git("checkout", "-q", "-b", "work")

    def git(self, *args):
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
                   GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")
        subprocess.run(["git", "-C", self.repo, *args], check=True, env=env, timeout=TIMEOUT)

    def write(self, path, text):
        full = os.path.join(self.repo, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
        self.write_database(self.repo)

    def write_database(self, top):
        """The database lists every .cpp, as the dev build's does."""
        database = os.path.join(top, "build", "dev", "compile_commands.json")
        os.makedirs(os.path.dirname(database), exist_ok=True)
        entries = []
        for root, dirs, names in os.walk(top):
            dirs[:] = [d for d in dirs if d not in ("build", "clone", ".git")]
            for name in sorted(names):
                if name.endswith(".cpp"):
                    file = os.path.join(root, name)
                    entries.append({"directory": top, "file": file,
                                    "command": f"/usr/bin/c++ -std=c++20 -I{top} "
                                               f"-o {file}.o -c {file}"})
        with open(database, "w", encoding="utf-8") as f:
            json.dump(entries, f, indent=2)
            # CMake writes "file": "..." with one blank, as json.dump does; check.sh looks for it.

    def check(self, *args):
        result = subprocess.run(["bash", os.path.join(self.repo, "tools", "check.sh"), *args],
                                cwd=self.repo, capture_output=True, text=True, timeout=TIMEOUT,
                                env=dict(os.environ, JOBS="2"))
        return result.returncode, result.stdout + result.stderr

    def failed_checks(self, output):
        lines = [line for line in output.splitlines() if line.startswith("check FAILED: ")]
        return lines[0].split(": ", 1)[1].split() if lines else []

    def test_each_finding_fails_its_check_and_names_the_fix(self):
        cases = [
            ("clean", CLEAN, [], None),
            ("misformatted", MISFORMATTED, ["clang-format"],
             "clang-format -i ini_file/case.cpp"),
            ("tidy_finding", TIDY_FINDING, ["clang-tidy"], "[misc-redundant-expression"),
            ("cppcheck_finding", CPPCHECK_FINDING, ["cppcheck"], "uninitMemberVar"),
        ]
        for name, text, failing, named in cases:
            with self.subTest(name):
                self.write("ini_file/case.cpp", text)
                code, output = self.check()
                self.assertEqual((code, self.failed_checks(output)),
                                 (1 if failing else 0, failing), output)
                if named:
                    self.assertIn("ini_file/case.cpp", output, "the file is named")
                    self.assertIn(named, output)
                else:
                    self.assertIn("check passed: 1 file(s) formatted, 1 through cppcheck, "
                                  "1 through clang-tidy", output)

    def test_only_what_changed_against_main_unless_all(self):
        # A misformatted file on main is not this branch's change; --all still finds it.
        self.git("checkout", "-q", "main")
        self.write("ini_file/old.cpp", MISFORMATTED)
        self.git("add", ".")
        self.git("commit", "-q", "-m", "old")
        self.git("checkout", "-q", "work")
        self.git("merge", "-q", "--ff-only", "main")
        self.write("ini_file/new.cpp", CLEAN)
        self.git("add", "ini_file/new.cpp")
        self.git("commit", "-q", "-m", "new")
        code, output = self.check()
        self.assertEqual(code, 0, output)
        self.assertNotIn("old.cpp", output)
        code, output = self.check("--all")
        self.assertEqual((code, self.failed_checks(output)), (1, ["clang-format"]), output)
        self.assertIn("clang-format -i ini_file/old.cpp", output)

    def test_a_fresh_clone_compares_with_origin_main(self):
        self.write("ini_file/new.cpp", MISFORMATTED)
        self.git("add", ".")
        self.git("commit", "-q", "-m", "new")
        clone = os.path.join(self.repo, "clone")
        self.git("clone", "-q", "--branch", "work", self.repo, clone)
        self.write_database(clone)
        result = subprocess.run(["bash", "tools/check.sh"], cwd=clone, capture_output=True,
                                text=True, timeout=TIMEOUT, env=dict(os.environ, JOBS="2"))
        output = result.stdout + result.stderr
        self.assertEqual((result.returncode, self.failed_checks(output)), (1, ["clang-format"]),
                         output)
        self.assertIn("clang-format -i ini_file/new.cpp", output)
        self.assertNotIn("base.cpp", output, "what main has is not this branch's change")
        self.assertNotIn("skips", output, "clang-tidy read the clone's database")

    def test_a_changed_header_is_checked_through_its_includers(self):
        self.write("ini_file/value.h", "#pragma once\n\ninline int value(int x)\n{\n"
                                       "    return x == x;\n}\n")
        self.write("ini_file/user.cpp", '#include "ini_file/value.h"\n\nint use()\n{\n'
                                        "    return value(1);\n}\n")
        self.git("add", ".")
        self.git("commit", "-q", "-m", "header")
        self.git("checkout", "-q", "-b", "later")
        with open(os.path.join(self.repo, "ini_file", "value.h"), "a", encoding="utf-8") as f:
            f.write("// changed\n")
        env_base = dict(os.environ, BASE="work", JOBS="2")
        result = subprocess.run(["bash", "tools/check.sh"], cwd=self.repo, capture_output=True,
                                text=True, timeout=TIMEOUT, env=env_base)
        output = result.stdout + result.stderr
        self.assertEqual((result.returncode, self.failed_checks(output)), (1, ["clang-tidy"]),
                         output)
        self.assertIn("value.h", output)
        self.assertIn("[misc-redundant-expression", output)


class PreCommitHook(unittest.TestCase):
    """tools/install-hook.sh and the hook it installs, in a scratch repository."""

    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="qem274-hook-")
        self.addCleanup(shutil.rmtree, self.repo)
        for path in ("tools/install-hook.sh", "tools/hooks/pre-commit", ".clang-format"):
            os.makedirs(os.path.dirname(os.path.join(self.repo, path)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, path), os.path.join(self.repo, path))
        self.git("init", "-q", "-b", "main")
        self.git("add", ".")
        self.assertEqual(self.git("commit", "-q", "-m", "tools").returncode, 0)

    def git(self, *args):
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
                   GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org")
        return subprocess.run(["git", "-C", self.repo, *args], env=env, capture_output=True,
                              text=True, timeout=TIMEOUT)

    def write(self, path, text):
        with open(os.path.join(self.repo, path), "w", encoding="utf-8") as f:
            f.write(text)

    def install(self):
        return subprocess.run(["bash", "tools/install-hook.sh"], cwd=self.repo,
                              capture_output=True, text=True, timeout=TIMEOUT)

    def test_the_hook_checks_what_is_staged(self):
        hook = os.path.join(self.repo, ".git", "hooks", "pre-commit")
        self.assertFalse(os.path.exists(hook), "nothing is installed before the command")
        self.assertEqual(self.install().returncode, 0)
        self.assertEqual(self.install().returncode, 0, "a second install replaces the first")

        self.write("bad.cpp", MISFORMATTED)
        self.git("add", "bad.cpp")
        self.write("bad.cpp", CLEAN)  # the work tree is fixed, the staged text is not
        result = self.git("commit", "-q", "-m", "bad")
        self.assertNotEqual(result.returncode, 0, "a misformatted staged file stops the commit")
        self.assertIn("clang-format -i bad.cpp && git add bad.cpp", result.stderr)

        self.git("add", "bad.cpp")
        result = self.git("commit", "-q", "-m", "good")
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_foreign_hook_stays(self):
        hook = os.path.join(self.repo, ".git", "hooks", "pre-commit")
        self.write(".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n")
        result = self.install()
        self.assertEqual(result.returncode, 1)
        with open(hook, encoding="utf-8") as f:
            self.assertEqual(f.read(), "#!/bin/sh\nexit 0\n")


if __name__ == "__main__":
    unittest.main()

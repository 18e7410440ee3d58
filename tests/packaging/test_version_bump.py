"""A version bump, in a copy of this tree, as the README's "Making a release"
does it: tools/bump-version, then the release builds configured again in the
folders they were configured in before. Everything that names the version
follows the bump: the code's header, the Windows manifest and version
resource, the installer's DisplayVersion and file names, the Debian
package's version, the AppStream release list, the man page and the tests'
expected version. A folder's earlier configure leaves nothing behind. Also:
make release asks npm for nothing."""
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from release_files import ROOT, project_version

OLD = project_version()
major, minor, patch = (int(part) for part in OLD.split("."))
NEW = f"{major}.{minor}.{patch + 1}"


def run(*argv, cwd, env=None):
    result = subprocess.run(list(argv), cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{argv} failed:\n{result.stdout}\n{result.stderr}")
    return result


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


class VersionBumpTest(unittest.TestCase):
    longMessage = False  # the build files are long: say what is missing, not all they hold
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="overlay-bump.")
        cls.tree = os.path.join(cls.scratch, "tree")
        # The copy is no git checkout: a release's time is given, as outside one.
        os.environ.setdefault("SOURCE_DATE_EPOCH", subprocess.run(
            ["git", "-C", ROOT, "log", "-1", "--format=%ct"], capture_output=True, text=True, check=True).stdout.strip())
        files = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], capture_output=True, check=True).stdout
        for name in filter(None, files.decode().split("\0")):
            if os.path.isfile(os.path.join(ROOT, name)):
                os.makedirs(os.path.dirname(os.path.join(cls.tree, name)), exist_ok=True)
                shutil.copy2(os.path.join(ROOT, name), os.path.join(cls.tree, name))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def configure(self, preset, *options):
        run("cmake", "--preset", preset, *options, cwd=self.tree)
        return os.path.join(self.tree, "build", preset)

    def test_every_file_that_names_the_version_follows_a_bump(self):
        # Configured once at the old version, as a maintainer's folders are.
        self.configure("linux-release")
        self.configure("windows-release", "-DOVERLAY_TEST_RELEASE=ON")
        bump = run(os.path.join(self.tree, "tools", "bump-version"), "patch", cwd=self.scratch)
        self.assertIn(f"{OLD} -> {NEW}", bump.stdout)
        self.assertIn(f"project(HarrowmarkVoiceOverlay VERSION {NEW} ", read(os.path.join(self.tree, "CMakeLists.txt")))
        heading = re.search(r"^## (\S+) \((\d{4}-\d\d-\d\d)\)$", read(os.path.join(self.tree, "CHANGELOG.md")), re.M)
        self.assertEqual(heading.group(1), NEW)
        date = heading.group(2)

        linux = self.configure("linux-release")
        windows = self.configure("windows-release", "-DOVERLAY_TEST_RELEASE=ON")
        tests = self.configure("linux-test")
        run("cmake", "--build", linux, "--target", "overlay_man_page", cwd=self.tree)
        metainfo = read(os.path.join(linux, "example.harrowmark.VoiceOverlay.metainfo.xml"))
        newest = re.search(r'<release version="([^"]+)" date="([^"]+)"/>', metainfo)
        man = subprocess.run(["zcat", os.path.join(linux, "harrowmark-voice-overlay.1.gz")], capture_output=True,
                             text=True).stdout
        installer_rule = "".join(read(os.path.join(root, name)) for root, _, names in os.walk(windows)
                                 for name in names if name == "build.make")
        year, month = int(date[:4]), int(date[5:7])
        month_name = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                      "October", "November", "December"][month - 1]
        checks = [
            ("the code's version", read(os.path.join(linux, "generated", "version.h")),
             f'#define OVERLAY_VERSION_TEXT "{NEW}"'),
            ("the version resource's numbers", read(os.path.join(windows, "generated", "version.h")),
             f"#define OVERLAY_VERSION_NUMBERS {major},{minor},{patch + 1},0"),
            ("the manifest", read(os.path.join(windows, "generated", "overlay.manifest")), f'version="{NEW}.0"'),
            ("the installer's DisplayVersion", installer_rule, f"-DVERSION={NEW} "),
            ("the installer's name", installer_rule, f"Quarrystone-VoiceOverlay-{NEW}-test-setup.exe"),
            ("the zip's name", installer_rule, f"Quarrystone-VoiceOverlay-{NEW}-test-windows.zip"),
            ("the Debian package", read(os.path.join(linux, "CPackConfig.cmake")),
             f'set(CPACK_PACKAGE_VERSION "{NEW}")'),
            ("the man page", man, f'.TH HARROWMARK-VOICE-OVERLAY 1 "{month_name} {year}" "{NEW}"'),
            ("the README's Windows installer", read(os.path.join(self.tree, "README.md")),
             f"Quarrystone-VoiceOverlay-{NEW}-setup.exe"),
            ("the README's Debian package", read(os.path.join(self.tree, "README.md")),
             f"harrowmark-voice-overlay_{NEW}_amd64.deb"),
            ("the Linux program's tests", read(os.path.join(tests, "tests", "linux", "CTestTestfile.cmake")),
             f"OVERLAY_VERSION={NEW}"),
        ]
        for name, text, expected in checks:
            with self.subTest(name):
                self.assertIn(expected, text, f"{name}: no {expected!r}")
        self.assertEqual(newest.groups(), (NEW, date), metainfo)
        self.assertNotIn(f"OVERLAY_VERSION={OLD}", checks[-1][1])
        self.assertNotIn(f"-DVERSION={OLD} ", installer_rule)
        readme = read(os.path.join(self.tree, "README.md"))
        self.assertNotIn(f"-{OLD}-setup.exe", readme)
        self.assertNotIn(f"_{OLD}_amd64.deb", readme)

    def test_make_release_asks_npm_for_nothing(self):
        # A fresh clone has no tests/page/node_modules; an npm that says when it runs.
        fake = os.path.join(self.scratch, "bin")
        os.makedirs(fake, exist_ok=True)
        called = os.path.join(self.scratch, "npm-called")
        with open(os.path.join(fake, "npm"), "w") as file:
            file.write(f"#!/bin/sh\ntouch {called}\nexit 1\n")
        os.chmod(os.path.join(fake, "npm"), stat.S_IRWXU)
        env = {k: v for k, v in os.environ.items() if k not in ("WEBVIEW2_LOADER", "STEAM_API", "TEST")}
        env["PATH"] = fake + ":" + os.environ["PATH"]
        result = subprocess.run(["make", "-C", self.tree, "release"], env=env, capture_output=True, text=True)
        # It stops at the missing vendors' libraries: after what it would install, before any build.
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("WEBVIEW2_LOADER is not given", result.stderr)
        self.assertFalse(os.path.exists(called), result.stdout + result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tree, "tests", "page", "node_modules")))


if __name__ == "__main__":
    unittest.main()

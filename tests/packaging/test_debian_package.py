"""The Debian package of dist/: its contents and metadata, then installed on
this machine, the installed program run on a page under Xvfb, and removed,
leaving the machine as it was. Needs root (run by tools/test-release.sh)."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import release_files
from release_files import DIST

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "linux"))
PACKAGE = "harrowmark-voice-overlay"
# The deployment's publisher, as the release build was configured.
APPSTREAM_ID = release_files.cached("linux-release", "OVERLAY_APPSTREAM_ID")
MAINTAINER = release_files.cached("linux-release", "OVERLAY_PACKAGE_MAINTAINER")
INSTALLED = "/usr/bin/" + PACKAGE
FILES = [
    "/usr/bin/harrowmark-voice-overlay",
    "/usr/share/applications/harrowmark-voice-overlay.desktop",
    "/usr/share/doc/harrowmark-voice-overlay/copyright",
    "/usr/share/icons/hicolor/16x16/apps/harrowmark-voice-overlay.png",
    "/usr/share/icons/hicolor/32x32/apps/harrowmark-voice-overlay.png",
    "/usr/share/icons/hicolor/48x48/apps/harrowmark-voice-overlay.png",
    "/usr/share/icons/hicolor/256x256/apps/harrowmark-voice-overlay.png",
    "/usr/share/man/man1/harrowmark-voice-overlay.1.gz",
    f"/usr/share/metainfo/{APPSTREAM_ID}.metainfo.xml",
    "/usr/share/doc/harrowmark-voice-overlay/changelog.gz",
]
# Waits for another installation on this machine instead of failing at once.
APT = ["apt-get", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300"]


def deb():
    found = glob.glob(os.path.join(DIST, PACKAGE + "_*_amd64.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one {PACKAGE} package in {DIST!r}, found {found}")
    return found[0]


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, **kwargs)


def installed_status():
    return run("dpkg-query", "-W", "-f=${Status}", PACKAGE).stdout


class ContentsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="overlay-deb.")
        subprocess.run(["dpkg-deb", "-x", deb(), cls.dir], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def field(self, name):
        return run("dpkg-deb", "-f", deb(), name).stdout.strip()

    def test_holds_the_program_and_what_desktops_read(self):
        files = sorted("/" + os.path.relpath(os.path.join(root, name), self.dir)
                       for root, _, names in os.walk(self.dir) for name in names)
        self.assertEqual(files, sorted(FILES))
        self.assertTrue(os.access(self.dir + INSTALLED, os.X_OK))
        # Stripped: the debug info stays with the release build.
        self.assertNotIn(".debug_info", run("objdump", "-h", self.dir + INSTALLED).stdout)

    def test_metadata_names_the_package_and_its_libraries(self):
        self.assertEqual(self.field("Package"), PACKAGE)
        self.assertEqual(self.field("Version"), "1.4.1")
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Maintainer"), MAINTAINER)
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for library in ("libqt6webenginewidgets6", "libcurl4", "libpulse0", "libxi6", "libc6", "qt6-wayland"):
            self.assertIn(library, depends)

    def test_desktop_file_metainfo_and_man_page_are_valid(self):
        checks = [
            ["desktop-file-validate", self.dir + FILES[1]],
            ["appstreamcli", "validate", "--no-net", self.dir + FILES[8]],
        ]
        for argv in checks:
            with self.subTest(argv[0]):
                result = run(*argv)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(self.dir + FILES[8], encoding="utf-8") as file:
            self.assertIn(f"<id>{APPSTREAM_ID}</id>", file.read())
        man = run("man", "--warnings", "-l", "-Tutf8", self.dir + FILES[7], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(man.stderr, "")
        self.assertIn("--version", man.stdout)


class InstallTest(unittest.TestCase):
    """Installs, runs and removes the package; the machine ends as it began."""

    def test_installed_program_answers_the_page_and_removal_leaves_nothing(self):
        if os.getuid() != 0:
            self.fail("installing the package needs root")
        if installed_status() or any(os.path.exists(path) for path in FILES):
            self.fail(f"{PACKAGE} is already on this machine: not touching it")
        install = run(*APT, "install", "--no-install-recommends", os.path.abspath(deb()),
                      env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        try:
            self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
            self.assertEqual(installed_status(), "install ok installed")
            version = run(INSTALLED, "--version")
            self.assertEqual((version.returncode, version.stdout), (0, "Harrowmark Voice Overlay 1.4.1\n"))
            usage = run(INSTALLED, "--help", env={"PATH": "/usr/bin:/bin"})  # no display needed
            self.assertEqual(usage.returncode, 0)
            self.assertTrue(usage.stdout.startswith("Usage: harrowmark-voice-overlay"), usage.stdout)

            os.environ["OVERLAY_PROGRAM"] = INSTALLED
            import harness
            harness.PROGRAM = INSTALLED
            session = harness.Session()
            try:
                proc, page, _ = harness.start_on_driver_page(session)
                self.assertEqual(page.hello()["version"], "1.4.1")
                page.post({"type": "shell/quit"})
                self.assertEqual(proc.wait(harness.WAIT), 0)
            finally:
                session.close()
        finally:
            remove = run(*APT, "purge", PACKAGE, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertEqual(remove.returncode, 0, remove.stdout + remove.stderr)
        self.assertEqual(installed_status(), "")
        self.assertEqual([path for path in FILES if os.path.exists(path)], [])


if __name__ == "__main__":
    unittest.main()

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
from release_files import DIST, VERSION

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
# With a repository (make release signs one when given its key), the package
# carries its trust: the keyring and the stanza that names it.
KEYRING = "/usr/share/keyrings/harrowmark-voice-overlay-archive-keyring.gpg"
SOURCES = "/etc/apt/sources.list.d/harrowmark-voice-overlay.sources"
APT_URL = release_files.cached("linux-release", "OVERLAY_APT_URL")
if APT_URL:
    FILES += [KEYRING, SOURCES, f"/usr/share/lintian/overrides/{PACKAGE}"]
# Waits for another installation on this machine instead of failing at once.
# The stanza stays out of this machine's apt (its own sources are not the
# test's business); the private root of ContentsTest shows where it goes.
APT = ["apt-get", "-y", "-qq", "-o", "DPkg::Lock::Timeout=300",
       "-o", "DPkg::Options::=--path-exclude=/etc/apt/sources.list.d/*"]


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
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertEqual(self.field("Maintainer"), MAINTAINER)
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for library in ("libqt6webenginewidgets6", "libcurl4", "libpulse0", "libxi6", "libc6", "qt6-wayland"):
            self.assertIn(library, depends)

    def test_carries_the_repository_s_keyring_and_stanza_as_a_conffile(self):
        if not APT_URL:
            self.skipTest("a release without a repository")
        with open(self.dir + SOURCES, encoding="utf-8") as file:
            self.assertEqual(file.read(), f"Types: deb\nURIs: {APT_URL}\nSuites: ./\nSigned-By: {KEYRING}\n")
        keys = run("gpg", "--show-keys", "--with-colons", self.dir + KEYRING).stdout
        self.assertGreaterEqual(keys.count("\npub:") + keys.startswith("pub:"), 1, keys)
        control = tempfile.mkdtemp(prefix="overlay-deb-control.")
        try:
            subprocess.run(["dpkg-deb", "-e", deb(), control], check=True)
            with open(os.path.join(control, "conffiles"), encoding="utf-8") as file:
                self.assertEqual(file.read().split(), [SOURCES])
        finally:
            shutil.rmtree(control)

    def test_remove_keeps_the_stanza_and_purge_leaves_no_source(self):
        # In a dpkg database of its own (dpkg --root): the machine's apt never
        # sees the stanza. Install takes over a stanza added by hand; remove
        # takes the keyring; the stanza is a conffile, the player's until purge.
        if not APT_URL:
            self.skipTest("a release without a repository")
        root = tempfile.mkdtemp(prefix="overlay-dpkg-root.")
        try:
            for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
                os.makedirs(os.path.join(root, folder))
            open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
            # What the README's earlier steps had a player add by hand: the
            # package's stanza takes its place, without asking.
            os.makedirs(root + "/etc/apt/keyrings")
            os.makedirs(root + "/etc/apt/sources.list.d")
            with open(root + SOURCES, "w") as file:
                file.write(f"Types: deb\nURIs: {APT_URL}\nSuites: ./\n"
                           f"Signed-By: /etc/apt/keyrings/{PACKAGE}.asc\n")
            with open(root + f"/etc/apt/keyrings/{PACKAGE}.asc", "w") as file:
                file.write("the key fetched by hand\n")
            # The maintainer scripts run here with DPKG_ROOT naming the root.
            dpkg = ["dpkg", "--root=" + root, "--log=/dev/null", "--force-script-chrootless"]
            steps = [(["--force-depends", "-i", os.path.abspath(deb())], True, True),
                     (["-r", PACKAGE], False, True),
                     (["-P", PACKAGE], False, False)]
            for options, keyring, sources in steps:
                with self.subTest(options[-2]):
                    result = run(*dpkg, *options)
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                    self.assertEqual((os.path.exists(root + KEYRING), os.path.exists(root + SOURCES)),
                                     (keyring, sources))
                    if options[-2] == "-i":
                        with open(root + SOURCES, encoding="utf-8") as file:
                            self.assertIn(f"Signed-By: {KEYRING}\n", file.read())
                        self.assertFalse(os.path.exists(root + SOURCES + ".dpkg-dist"))
                        self.assertFalse(os.path.exists(root + f"/etc/apt/keyrings/{PACKAGE}.asc"))
            sources = root + "/etc/apt/sources.list.d"
            self.assertEqual(os.listdir(sources) if os.path.isdir(sources) else [], [])
        finally:
            shutil.rmtree(root)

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
            self.assertEqual((version.returncode, version.stdout), (0, f"Harrowmark Voice Overlay {VERSION}\n"))
            usage = run(INSTALLED, "--help", env={"PATH": "/usr/bin:/bin"})  # no display needed
            self.assertEqual(usage.returncode, 0)
            self.assertTrue(usage.stdout.startswith("Usage: harrowmark-voice-overlay"), usage.stdout)

            os.environ["OVERLAY_PROGRAM"] = INSTALLED
            import harness
            harness.PROGRAM = INSTALLED
            session = harness.Session()
            try:
                proc, page, _ = harness.start_on_driver_page(session)
                self.assertEqual(page.hello()["version"], VERSION)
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

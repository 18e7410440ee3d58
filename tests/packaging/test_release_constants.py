"""No release program names a loopback host: the deployment constants are read
out of the programs in dist/ (UTF-16 text, as the shell keeps them) and
compared with the release builds' configuration."""
import glob
import os
import re
import subprocess
import tempfile
import unittest

import release_files
from release_files import DIST, ROOT

CONSTANTS = ("OVERLAY_DIRECTORY_HOST", "OVERLAY_COMMUNITY_SITE_HOST", "OVERLAY_STEAM_COMMUNITY_ROOT_URL",
             "OVERLAY_WEBVIEW2_DOWNLOAD_URL")
LOOPBACK = re.compile(r"(?<![0-9])127\.[0-9]+\.[0-9]+\.[0-9]+|localhost|\[::1\]|(?<![0-9])0\.0\.0\.0", re.I)
# The --url= override's prefixes: the only loopback names a program holds.
OVERRIDE_PREFIXES = {"http://127.0.0.1", "http://localhost", "https://127.0.0.1", "https://localhost"}


def utf16_strings(path):
    with open(path, "rb") as file:
        data = file.read()
    return {m.group().decode("utf-16-le") for m in re.finditer(rb"(?:[\x20-\x7e]\x00){4,}", data)}


def configured(build):
    values = {}
    with open(os.path.join(ROOT, "build", build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            name, _, rest = line.partition(":")
            if name in CONSTANTS:
                values[name] = rest.split("=", 1)[1].rstrip("\n")
    return values


def version_strings(path):
    """The string table of a PE's version resource: each value follows its
    key (UTF-16, NUL-terminated), after padding to a 32-bit boundary."""
    with open(path, "rb") as file:
        data = file.read()
    values = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright", "OriginalFilename",
                "ProductName", "ProductVersion"):
        at = data.find((key + "\0").encode("utf-16-le"))
        if at < 0:
            continue
        start = at + 2 * (len(key) + 1)
        start += -start % 4
        end = start
        while data[end:end + 2] != b"\0\0":
            end += 2
        values[key] = data[start:end].decode("utf-16-le")
    return values


class VersionResourceTest(unittest.TestCase):
    def test_names_the_shipped_file_its_copyright_and_the_build(self):
        values = version_strings(release_files.dist(release_files.PROGRAM))
        self.assertEqual(values["OriginalFilename"], "Quarrystone-VoiceOverlay.exe")
        self.assertEqual(values["LegalCopyright"],
                         "Copyright (c) 2026 Quarrystone and the Harrowmark Voice Overlay contributors. MIT License.")
        self.assertEqual((values["ProductName"], values["FileDescription"]), (release_files.SHOWN_NAME,) * 2)
        self.assertEqual((values["FileVersion"], values["ProductVersion"]), (release_files.VERSION,) * 2)


class ShownNameTest(unittest.TestCase):
    def test_every_text_of_the_windows_program_names_it_as_built(self):
        # A test release calls itself one wherever a player reads its name
        # (its boxes included); only the copyright names the project.
        copyright = "the " + release_files.APP_NAME + " contributors"
        for text in utf16_strings(release_files.dist(release_files.PROGRAM)):
            rest = text.replace(copyright, "").replace(release_files.SHOWN_NAME, "")
            with self.subTest(text=text):
                self.assertNotIn(release_files.APP_NAME, rest)


class ReleaseConstantsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="overlay-constants.")
        (deb,) = glob.glob(os.path.join(DIST, "harrowmark-voice-overlay_*_amd64.deb"))
        subprocess.run(["dpkg-deb", "-x", deb, cls.dir], check=True)
        cls.programs = {
            "windows-release": release_files.dist(release_files.PROGRAM),
            "linux-release": os.path.join(cls.dir, "usr", "bin", "harrowmark-voice-overlay"),
        }

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["rm", "-rf", cls.dir], check=True)

    def test_each_program_carries_its_build_configuration(self):
        for build, program in self.programs.items():
            strings = utf16_strings(program)
            for name, value in configured(build).items():
                if build == "linux-release" and name == "OVERLAY_WEBVIEW2_DOWNLOAD_URL":
                    continue  # the Linux program has no web view runtime to send players for
                with self.subTest(build=build, constant=name):
                    self.assertIsNone(LOOPBACK.search(value), f"{build} is configured with {name}={value}")
                    self.assertIn(value, strings)

    def test_no_program_names_a_loopback_host_but_the_override(self):
        for build, program in self.programs.items():
            with self.subTest(build=build):
                loopback = {s for s in utf16_strings(program) if LOOPBACK.search(s)}
                self.assertEqual(loopback - OVERRIDE_PREFIXES, set())


if __name__ == "__main__":
    unittest.main()

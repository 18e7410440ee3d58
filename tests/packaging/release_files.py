"""The names of what tools/make-release.sh puts in dist/. A test release
(TEST=1, which CI builds: the vendors' libraries can't be had here) names its
Windows files with "-test" and its program calls itself a test build; the
release tests are told which one they test by OVERLAY_TEST_RELEASE=1."""
import os
import re

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DIST = os.environ.get("OVERLAY_DIST", os.path.join(ROOT, "dist"))
TEST_RELEASE = os.environ.get("OVERLAY_TEST_RELEASE") == "1"


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as file:
        return re.search(r"^project\(\w+ VERSION ([0-9.]+)", file.read(), re.M).group(1)


VERSION = project_version()
MARK = "-test" if TEST_RELEASE else ""
APP_NAME = "Harrowmark Voice Overlay"
# What a player reads as the program's name: window title, tray tip, Apps list.
SHOWN_NAME = APP_NAME + (" (test build)" if TEST_RELEASE else "")
PROGRAM = f"Quarrystone-VoiceOverlay{MARK}.exe"
DOCUMENT = f"overlay_version{MARK}.json"
INSTALLER = f"Quarrystone-VoiceOverlay-{VERSION}{MARK}-setup.exe"
ZIP = f"Quarrystone-VoiceOverlay-{VERSION}{MARK}-windows.zip"


def dist(name):
    return os.path.join(DIST, name)


def cached(build, name):
    """A CMake cache value of build/BUILD, or None."""
    with open(os.path.join(ROOT, "build", build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            key, _, rest = line.partition(":")
            if key == name:
                return rest.split("=", 1)[1].rstrip("\n")
    return None

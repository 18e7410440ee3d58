"""make release refuses, before it builds anything or touches dist/, to make a
player's release without the vendors' real libraries; it names what is
missing and where a maintainer gets it. OVERLAY_STANDIN_DLL names one of our
stand-ins (tools/test-release.sh passes the test release's)."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

from release_files import ROOT

MAKE_RELEASE = os.path.join(ROOT, "tools", "make-release.sh")
STANDIN = os.environ.get("OVERLAY_STANDIN_DLL", "")
# A real x64 DLL that is none of our stand-ins: it passes for a vendor's library.
WINE_DLL = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/version.dll"
TEST_KEY = os.path.join(ROOT, "build", "test-release-keys", "update-signing.pem")
DEPLOYMENT = ["OVERLAY_DIRECTORY_HOST", "OVERLAY_COMMUNITY_SITE_HOST", "OVERLAY_STEAM_COMMUNITY_ROOT_URL",
              "OVERLAY_WEBVIEW2_DOWNLOAD_URL", "OVERLAY_UPDATE_PUBLIC_KEY", "OVERLAY_UPDATE_PUBLIC_KEYS",
              "OVERLAY_WEBVIEW2_SDK_DIR"]


class MakeReleaseRun(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="overlay-make-release.")
        # A cmake that only records that it was called: the refusal comes first.
        self.built = os.path.join(self.scratch.name, "cmake-called")
        fake = os.path.join(self.scratch.name, "cmake")
        with open(fake, "w") as file:
            file.write(f"#!/bin/sh\ntouch {self.built}\nexit 1\n")
        os.chmod(fake, stat.S_IRWXU)
        self.not_a_dll = os.path.join(self.scratch.name, "WebView2Loader.dll")
        with open(self.not_a_dll, "wb") as file:
            file.write(b"MZ" + bytes(4096))

    def tearDown(self):
        self.scratch.cleanup()

    def make_release(self, **variables):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WEBVIEW2_LOADER", "STEAM_API", "TEST", "UNSIGNED_UPDATES") and not k.startswith("OVERLAY_")}
        env.update(variables, PATH=self.scratch.name + ":" + os.environ["PATH"])
        return subprocess.run([MAKE_RELEASE], env=env, capture_output=True, text=True, cwd=self.scratch.name)

    def dist_state(self):
        dist = os.path.join(ROOT, "dist")
        if not os.path.isdir(dist):
            return None
        return sorted((name, os.stat(os.path.join(dist, name)).st_mtime_ns) for name in os.listdir(dist))



class RefusalTest(MakeReleaseRun):
    def test_refuses_without_the_real_libraries_and_says_where_they_come_from(self):
        if not STANDIN:
            self.fail("OVERLAY_STANDIN_DLL is not set")
        cases = [
            ("none given", {}, ["WEBVIEW2_LOADER is not given", "Microsoft.Web.WebView2",
                                "build/native/x64/WebView2Loader.dll", "STEAM_API is not given",
                                "Steamworks SDK", "redistributable_bin/win64/steam_api64.dll", "TEST=1"]),
            ("no Steam library", {"WEBVIEW2_LOADER": STANDIN}, ["STEAM_API is not given"]),
            ("no such file", {"WEBVIEW2_LOADER": "/nonexistent/WebView2Loader.dll", "STEAM_API": STANDIN},
             ["WEBVIEW2_LOADER=/nonexistent/WebView2Loader.dll: no such file"]),
            ("not a DLL", {"WEBVIEW2_LOADER": self.not_a_dll, "STEAM_API": "/bin/sh"},
             ["WEBVIEW2_LOADER=" + self.not_a_dll + ": not a 64-bit Windows DLL",
              "STEAM_API=/bin/sh: not a 64-bit Windows DLL"]),
            ("our stand-in", {"WEBVIEW2_LOADER": STANDIN, "STEAM_API": STANDIN},
             ["WEBVIEW2_LOADER=" + STANDIN + ": that is this project's test stand-in",
              "STEAM_API=" + STANDIN + ": that is this project's test stand-in"]),
            ("a test release misspelt", {"TEST": "yes"}, ["TEST=yes is not understood"]),
            ("no update key", {"WEBVIEW2_LOADER": WINE_DLL, "STEAM_API": WINE_DLL},
             ["no update key is given", "UNSIGNED_UPDATES=1 makes such a release"]),
            ("unsigned updates misspelt", {"WEBVIEW2_LOADER": WINE_DLL, "STEAM_API": WINE_DLL, "UNSIGNED_UPDATES": "y"},
             ["UNSIGNED_UPDATES=y is not understood"]),
            ("a test release given a player's key", {"TEST": "1", "OVERLAY_UPDATE_SIGNING_KEY": "/keys/update.pem"},
             ["a test release signs its update document with this tree's test key only"]),
        ]
        for name, variables, said in cases:
            with self.subTest(name):
                if os.path.exists(self.built):
                    os.remove(self.built)
                before = self.dist_state()
                result = self.make_release(**variables)
                self.assertEqual(result.returncode, 1, result.stderr)
                for text in said:
                    self.assertIn(text, result.stderr)
                self.assertFalse(os.path.exists(self.built), "it began to build")
                self.assertEqual(self.dist_state(), before)

    def test_a_relative_path_is_read_from_where_it_was_given(self):
        # make-release works from the repository's root; the name is the caller's.
        name = os.path.basename(self.not_a_dll)
        result = self.make_release(WEBVIEW2_LOADER=name, STEAM_API="/bin/sh")
        self.assertIn("WEBVIEW2_LOADER=" + name + ": not a 64-bit Windows DLL", result.stderr)



class ConfigureTest(MakeReleaseRun):
    """Each configure is given every deployment setting, or told to drop
    what an earlier run cached: a setting left out of this run is not the
    last run's. The fake cmake records its arguments and stops the run."""

    def configure_arguments(self, **variables):
        with open(self.built + ".args", "w"):
            pass
        fake = os.path.join(self.scratch.name, "cmake")
        with open(fake, "w") as file:
            file.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > {self.built}.args\nexit 1\n")
        self.make_release(TEST="1", **variables)
        with open(self.built + ".args") as file:
            return file.read().splitlines()

    def test_every_deployment_setting_is_given_or_dropped_at_each_configure(self):
        given = {name: f"given-{index}" for index, name in enumerate(DEPLOYMENT) if "UPDATE" not in name}
        first = self.configure_arguments(**given)
        self.assertEqual(first[:2], ["--preset", "windows-release"])
        self.assertIn("-DOVERLAY_VERSION=", first)
        for name, value in given.items():
            self.assertIn(f"-D{name}={value}", first)
        then = self.configure_arguments()
        # A test release's programs carry the tree's own test key, and only that.
        key = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "common", "update_signing.py"), "make-key",
                              TEST_KEY], capture_output=True, text=True, check=True).stdout.strip()
        self.assertIn("-DOVERLAY_UPDATE_PUBLIC_KEY=" + key, first)
        self.assertIn("-DOVERLAY_UPDATE_PUBLIC_KEY=" + key, then)
        for name in DEPLOYMENT:
            if name == "OVERLAY_UPDATE_PUBLIC_KEY":
                continue
            with self.subTest(name):
                self.assertIn("-U" + name, then)
                self.assertFalse([a for a in then if a.startswith("-D" + name + "=")], then)
        self.assertIn("-DOVERLAY_VERSION=", then)


if __name__ == "__main__":
    unittest.main()

"""The README's maintainer steps, read out of it and run as written, without
a terminal: the keys they make (files readable by their owner alone, every
passphrase named), the version bump, the signature check and the upload.
The players' steps run in test_readme_player_steps (root, a Debian root)."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import readme_steps
from readme_steps import run_step, step
from release_files import ROOT, project_version

MAKE_REPOSITORY = os.path.join(ROOT, "tools", "make-apt-repository")
SIGN = os.path.join(ROOT, "tools", "sign-windows-binary")


class MaintainerStepsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="overlay-readme.")
        self.home = os.path.join(self.scratch, "home")
        os.mkdir(self.home, 0o700)
        # A maintainer's shell with a home of its own, and no terminal.
        self.env = {"PATH": os.environ["PATH"], "HOME": self.home, "LANG": "C.UTF-8",
                    "GNUPGHOME": os.path.join(self.home, ".gnupg")}
        os.mkdir(self.env["GNUPGHOME"], 0o700)

    def tearDown(self):
        subprocess.run(["gpgconf", "--kill", "all"], env=self.env, capture_output=True)
        shutil.rmtree(self.scratch)

    def run_readme(self, name, cwd=None):
        result = run_step(step(name), cwd or self.scratch, self.env)
        self.assertEqual(result.returncode, 0, f"README step {name}:\n{result.stdout}\n{result.stderr}")
        return result

    def assert_private(self, *names):
        for name in names:
            mode = stat.S_IMODE(os.stat(os.path.join(self.scratch, name)).st_mode)
            self.assertEqual(mode & 0o077, 0, f"{name} is {oct(mode)}")

    def test_every_step_the_tests_run_is_in_the_readme(self):
        self.assertLessEqual({"player-install", "player-update", "player-uninstall", "verify-signature", "apt-key",
                              "bump", "publish", "update-key"}, set(readme_steps.steps()))

    def test_the_apt_key_is_made_without_a_terminal_and_signs_a_repository(self):
        self.run_readme("apt-key")
        self.assert_private("apt-key-passphrase", "apt-signing-key.asc")
        with open(os.path.join(self.scratch, "apt-key-passphrase")) as file:
            passphrase = file.read().strip()
        deb = os.path.join(self.scratch, "harrowmark-voice-overlay_0.0.1_amd64.deb")
        package = os.path.join(self.scratch, "package")
        os.makedirs(os.path.join(package, "DEBIAN"))
        with open(os.path.join(package, "DEBIAN", "control"), "w") as file:
            file.write("Package: harrowmark-voice-overlay\nVersion: 0.0.1\nArchitecture: amd64\n"
                       "Maintainer: Test <test@example.org>\nDescription: test\n")
        subprocess.run(["dpkg-deb", "--build", package, deb], check=True, capture_output=True)
        key = os.path.join(self.scratch, "apt-signing-key.asc")
        for given, signs in (("", False), (passphrase, True)):
            with self.subTest(passphrase=bool(given)):
                result = subprocess.run([MAKE_REPOSITORY, os.path.join(self.scratch, "apt"), deb], env=dict(
                    os.environ, OVERLAY_APT_SIGNING_KEY=key, OVERLAY_APT_SIGNING_PASSPHRASE=given,
                    OVERLAY_APT_URL="https://harrowmark.example/downloads/apt/"), capture_output=True, text=True,
                    stdin=subprocess.DEVNULL, start_new_session=True)
                self.assertEqual(result.returncode == 0, signs, result.stderr)
        check = subprocess.run(["gpgv", "--keyring", os.path.join(self.scratch, "apt",
                                                                   "harrowmark-voice-overlay-archive-keyring.gpg"),
                                os.path.join(self.scratch, "apt", "InRelease")], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)

    def test_the_update_key_is_made_private_and_its_public_half_is_what_the_build_takes(self):
        printed = self.run_readme("update-key").stdout.split()[-1]
        self.assert_private("update-signing.pem")
        self.assertRegex(printed, r"^04[0-9a-f]{128}$")
        public = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "common", "update_signing.py"),
                                 "make-key", os.path.join(self.scratch, "update-signing.pem")],
                                capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(printed, public)

    def test_the_bump_makes_the_next_patch_the_tree_s_version(self):
        tree = os.path.join(self.scratch, "tree")
        for name in ("CMakeLists.txt", "CHANGELOG.md", "README.md", "tools/bump-version"):
            os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), os.path.join(tree, name))
        self.run_readme("bump", cwd=tree)
        major, minor, patch = project_version().split(".")
        with open(os.path.join(tree, "CMakeLists.txt")) as file:
            self.assertIn(f" VERSION {major}.{minor}.{int(patch) + 1} ", file.read())

    def test_the_signature_check_passes_for_the_release_s_ca_only(self):
        certificates = os.path.join(self.scratch, "certificates")
        subprocess.run([os.path.join(ROOT, "tests", "common", "make_signing_certificate.sh"), certificates, "pw"],
                       check=True, capture_output=True)
        dist = os.path.join(self.scratch, "dist")
        os.mkdir(dist)
        with open(os.path.join(self.scratch, "program.c"), "w") as file:
            file.write("int main(void) { return 0; }\n")
        program = os.path.join(dist, "Quarrystone-VoiceOverlay.exe")
        subprocess.run(["x86_64-w64-mingw32-gcc", "-o", program, os.path.join(self.scratch, "program.c")], check=True)
        subprocess.run([SIGN, program], env=dict(os.environ, OVERLAY_SIGNING_PFX=os.path.join(certificates, "signer.p12"),
                                                 OVERLAY_SIGNING_PASSWORD="pw"), check=True)
        shutil.copy(os.path.join(certificates, "ca.pem"), os.path.join(self.scratch, "code-signing-ca.pem"))
        self.run_readme("verify-signature")
        other = os.path.join(self.scratch, "other")
        subprocess.run([os.path.join(ROOT, "tests", "common", "make_signing_certificate.sh"), other, "pw"],
                       check=True, capture_output=True)
        shutil.copy(os.path.join(other, "ca.pem"), os.path.join(self.scratch, "code-signing-ca.pem"))
        self.assertNotEqual(run_step(step("verify-signature"), self.scratch, self.env).returncode, 0)

    def test_the_upload_puts_the_files_where_the_server_serves_them(self):
        # The server's address is the one thing changed: scp copies to a
        # folder of this machine as it would to the server's.
        served = os.path.join(self.scratch, "served", "downloads")
        os.makedirs(served)
        dist = os.path.join(self.scratch, "dist")
        os.makedirs(os.path.join(dist, "apt"))
        for name in ("apt/InRelease", "Quarrystone-VoiceOverlay.exe", "overlay_version.json"):
            with open(os.path.join(dist, name), "w") as file:
                file.write(name)
        text = step("publish")
        lines = text.splitlines()
        self.assertTrue(lines[0].startswith("downloads="), lines[0])
        self.run_steps_text("\n".join([f"downloads={served}", *lines[1:]]) + "\n")
        for name in ("apt/InRelease", "Quarrystone-VoiceOverlay.exe", "overlay_version.json"):
            self.assertTrue(os.path.isfile(os.path.join(served, name)), name)

    def run_steps_text(self, text):
        result = run_step(text, self.scratch, self.env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()

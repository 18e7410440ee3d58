"""The Windows programs of dist/ carry Authenticode signatures (SHA-256) that
verify against the CA named by OVERLAY_SIGNING_CA and against no other; the
update document's digest is the signed program's (test_release_document
compares it with this file). The uninstaller's signature is checked where
the installer writes it (test_windows_installer)."""
import hashlib
import os
import subprocess
import tempfile
import unittest
import zipfile

import release_files
from release_files import APP_NAME, INSTALLER, ZIP

HERE = os.path.dirname(os.path.abspath(__file__))
CA = os.environ.get("OVERLAY_SIGNING_CA", "")


def verify(path, ca):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path], capture_output=True, text=True)


class SignatureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not CA:
            raise AssertionError("OVERLAY_SIGNING_CA is not set")
        cls.scratch = tempfile.TemporaryDirectory(prefix="overlay-signatures.")
        with zipfile.ZipFile(release_files.dist(ZIP)) as archive:
            cls.zipped = os.path.join(cls.scratch.name, "zipped.exe")
            with open(cls.zipped, "wb") as file:
                file.write(archive.read(APP_NAME + "/Quarrystone-VoiceOverlay.exe"))
        cls.signed = {
            "program": release_files.dist(release_files.PROGRAM),
            "installer": release_files.dist(INSTALLER),
            "program in the zip": cls.zipped,
        }

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_each_windows_program_verifies_against_the_signing_ca_with_sha256(self):
        for name, path in self.signed.items():
            with self.subTest(name):
                result = verify(path, CA)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Message digest algorithm  : SHA256", result.stdout)

    def test_no_signature_verifies_against_another_ca(self):
        other = os.path.join(self.scratch.name, "other")
        subprocess.run([os.path.join(HERE, "..", "common", "make_signing_certificate.sh"), other, "other"],
                       check=True)
        for name, path in self.signed.items():
            with self.subTest(name):
                self.assertNotEqual(verify(path, os.path.join(other, "ca.pem")).returncode, 0)

    def test_the_zip_ships_the_signed_program(self):
        with open(self.zipped, "rb") as zipped, open(self.signed["program"], "rb") as program:
            self.assertEqual(hashlib.sha256(zipped.read()).digest(), hashlib.sha256(program.read()).digest())


if __name__ == "__main__":
    unittest.main()

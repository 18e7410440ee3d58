"""The publisher of the update channel, checked against the shell's own update
sequence (update_acceptance runs CheckForUpdate on what was published)."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLISH = os.path.join(HERE, "..", "..", "tools", "publish-release")
ACCEPTANCE = os.environ.get("OVERLAY_UPDATE_ACCEPTANCE", "")
SMALLEST = 102400


def executable(size, head=b"MZ"):
    return head + bytes((i * 7) % 251 for i in range(size - len(head)))


class PublishReleaseTest(unittest.TestCase):
    def setUp(self):
        if not ACCEPTANCE:
            self.fail("OVERLAY_UPDATE_ACCEPTANCE is not set (ctest sets it)")
        self.dir = tempfile.mkdtemp(prefix="overlay-publish.")
        self.document = os.path.join(self.dir, "overlay_version.json")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def release(self, data):
        path = os.path.join(self.dir, "Quarrystone-VoiceOverlay.exe")
        with open(path, "wb") as file:
            file.write(data)
        return path

    def publish(self, release, *args):
        return subprocess.run([sys.executable, PUBLISH, release, "--output", self.document, *args],
                              capture_output=True, text=True)

    def shell_installs(self, release):
        with open(release, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        answer = subprocess.run([ACCEPTANCE, self.document, release, digest], capture_output=True, text=True)
        self.assertIn(answer.stdout.strip(), ("installed", "refused"), answer.stderr)
        return answer.returncode == 0

    def test_a_published_newer_release_is_what_the_shell_installs(self):
        release = self.release(executable(SMALLEST))
        result = self.publish(release, "--version", "1.4.2", "--newer-than", "1.4.1")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.document, encoding="utf-8") as file:
            document = json.load(file)
        with open(release, "rb") as file:
            self.assertEqual(document, {"version": "1.4.2", "sha256": hashlib.sha256(file.read()).hexdigest()})
        self.assertTrue(self.shell_installs(release))
        # Nothing half-written is left beside it.
        self.assertEqual(sorted(os.listdir(self.dir)), ["Quarrystone-VoiceOverlay.exe", "overlay_version.json"])

    def test_the_publisher_and_the_shell_agree_on_newer(self):
        release = self.release(executable(SMALLEST))
        cases = [("1.4.2", True), ("1.5.0", True), ("2.0.0", True), ("1.4.10", True),
                 ("1.4.1", False), ("1.3.9", False), ("0.9.99", False)]
        for version, newer in cases:
            with self.subTest(version=version):
                result = self.publish(release, "--version", version, "--newer-than", "1.4.1")
                self.assertEqual(result.returncode == 0, newer, result.stderr)
                # Published without the check, the shell at 1.4.1 decides the same.
                self.assertEqual(self.publish(release, "--version", version).returncode, 0)
                self.assertEqual(self.shell_installs(release), newer)

    def test_refuses_what_the_shell_would_refuse_and_keeps_the_old_document(self):
        cases = [
            ("one byte under 100 KiB", executable(SMALLEST - 1), "1.4.2"),
            ("not a Windows executable", executable(SMALLEST, b"ZM"), "1.4.2"),
            ("empty", b"", "1.4.2"),
            ("two numbers", executable(SMALLEST), "1.5"),
            ("four numbers", executable(SMALLEST), "1.4.2.1"),
            ("one number", executable(SMALLEST), "2"),
            ("not a number", executable(SMALLEST), "1.x.2"),
            ("over 32 bits", executable(SMALLEST), "1.4.4294967296"),
        ]
        with open(self.document, "w", encoding="utf-8") as file:
            file.write("the published document\n")
        for name, data, version in cases:
            with self.subTest(name):
                result = self.publish(self.release(data), "--version", version, "--newer-than", "1.4.1")
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith("publish-release: "), result.stderr)
                with open(self.document, encoding="utf-8") as file:
                    self.assertEqual(file.read(), "the published document\n")

    def test_the_shell_refuses_the_releases_the_publisher_refuses(self):
        # The same limits on both sides: a document for a short or foreign file
        # (written by hand) is refused by the shell too.
        for data in (executable(SMALLEST - 1), executable(SMALLEST, b"ZM")):
            release = self.release(data)
            with open(self.document, "w", encoding="utf-8") as file:
                json.dump({"version": "1.4.2", "sha256": hashlib.sha256(data).hexdigest()}, file)
            self.assertFalse(self.shell_installs(release))


if __name__ == "__main__":
    unittest.main()

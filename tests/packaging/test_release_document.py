"""The update channel's document in dist/ names the release beside it, in the
form the shell reads, and the shell of the same version does not update to it."""
import hashlib
import json
import os
import re
import subprocess
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DIST = os.environ.get("OVERLAY_DIST", os.path.join(ROOT, "dist"))
ACCEPTANCE = os.environ.get("OVERLAY_UPDATE_ACCEPTANCE", "")


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as file:
        return re.search(r"^project\(\w+ VERSION ([0-9.]+)", file.read(), re.M).group(1)


class ReleaseDocumentTest(unittest.TestCase):
    def setUp(self):
        self.document = os.path.join(DIST, "overlay_version.json")
        self.release = os.path.join(DIST, "Quarrystone-VoiceOverlay.exe")
        with open(self.release, "rb") as file:
            self.digest = hashlib.sha256(file.read()).hexdigest()

    def test_names_the_release_beside_it(self):
        with open(self.document, encoding="utf-8") as file:
            self.assertEqual(json.load(file), {"version": project_version(), "sha256": self.digest})

    def test_the_running_release_of_that_version_does_not_update_to_itself(self):
        if not ACCEPTANCE:
            self.fail("OVERLAY_UPDATE_ACCEPTANCE is not set")
        answer = subprocess.run([ACCEPTANCE, self.document, self.release, self.digest], capture_output=True,
                                text=True)
        self.assertEqual(answer.stdout.strip(), "refused")


if __name__ == "__main__":
    unittest.main()

"""The update channel's document in dist/ names the release beside it, in the
form the shell reads, and the shell of the same version does not update to it."""
import hashlib
import json
import os
import subprocess
import unittest

import release_files
from release_files import project_version

ACCEPTANCE = os.environ.get("OVERLAY_UPDATE_ACCEPTANCE", "")


class ReleaseDocumentTest(unittest.TestCase):
    def setUp(self):
        self.document = release_files.dist(release_files.DOCUMENT)
        self.release = release_files.dist(release_files.PROGRAM)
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

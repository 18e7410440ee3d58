"""The update channel's document in dist/ names the release beside it, in the
form the shell reads, and the shell of the same version does not update to it."""
import hashlib
import json
import os
import subprocess
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils

import release_files
from release_files import ROOT, project_version

ACCEPTANCE = os.environ.get("OVERLAY_UPDATE_ACCEPTANCE", "")
TEST_KEY = os.path.join(ROOT, "build", "test-release-keys", "update-signing.pem")


class ReleaseDocumentTest(unittest.TestCase):
    def setUp(self):
        self.document = release_files.dist(release_files.DOCUMENT)
        self.release = release_files.dist(release_files.PROGRAM)
        with open(self.release, "rb") as file:
            self.digest = hashlib.sha256(file.read()).hexdigest()

    def test_names_the_release_beside_it_signed_by_the_key_it_was_built_with(self):
        with open(self.document, encoding="utf-8") as file:
            document = json.load(file)
        self.assertEqual((document["version"], document["sha256"]), (project_version(), self.digest))
        if not release_files.TEST_RELEASE:
            return
        # A test release: the tree's own test key, which its programs carry.
        with open(TEST_KEY, "rb") as file:
            key = serialization.load_pem_private_key(file.read(), password=None).public_key()
        signature = bytes.fromhex(document["signature"])
        der = utils.encode_dss_signature(int.from_bytes(signature[:32], "big"), int.from_bytes(signature[32:], "big"))
        key.verify(der, f"{document['version']}\n{document['sha256']}".encode(), ec.ECDSA(hashes.SHA256()))
        self.assertEqual(os.stat(TEST_KEY).st_mode & 0o077, 0)

    def test_the_running_release_of_that_version_does_not_update_to_itself(self):
        if not ACCEPTANCE:
            self.fail("OVERLAY_UPDATE_ACCEPTANCE is not set")
        answer = subprocess.run([ACCEPTANCE, self.document, self.release, self.digest], capture_output=True,
                                text=True)
        self.assertEqual(answer.stdout.strip(), "refused")


if __name__ == "__main__":
    unittest.main()

"""The publisher of the update channel, checked against the shell's own update
sequence (update_acceptance runs CheckForUpdate on what was published)."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest

import release_files
from executable_image import FIXED_FILE_INFO, executable_image

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLISH = os.path.join(HERE, "..", "..", "tools", "publish-release")
MAKE_RELEASE = os.path.join(HERE, "..", "..", "tools", "make-release.sh")
ACCEPTANCE = os.environ.get("OVERLAY_UPDATE_ACCEPTANCE", "")
SMALLEST = 102400


def executable(size, head=b"MZ", version=(1, 4, 2)):
    return executable_image(version, size, head)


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
        # Around the shell's own version, the build's (project(VERSION)).
        major, minor, patch = map(int, release_files.VERSION.split("."))
        cases = [((major, minor, patch + 1), True), ((major, minor + 1, 0), True), ((major + 1, 0, 0), True),
                 ((major, minor, patch + 9), True), ((major, minor, patch), False), ((0, 9, 99), False)]
        if minor:
            cases.append(((major, minor - 1, 9), False))
        for numbers, newer in cases:
            version = ".".join(map(str, numbers))
            with self.subTest(version=version):
                release = self.release(executable(SMALLEST, version=numbers))
                result = self.publish(release, "--version", version, "--newer-than", release_files.VERSION)
                self.assertEqual(result.returncode == 0, newer, result.stderr)
                # Published without the check, the shell of this version decides the same.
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
            # The file must be the version offered, or it offers itself again
            # after its own start.
            ("a file that is the running version", executable(SMALLEST, version=(1, 4, 1)), "1.4.2"),
            ("a file that is a later version", executable(SMALLEST, version=(1, 4, 3)), "1.4.2"),
            ("a file without a version resource",
             executable(SMALLEST)[:FIXED_FILE_INFO] + b"\0" + executable(SMALLEST)[FIXED_FILE_INFO + 1:], "1.4.2"),
            ("not newer than what players have", executable(SMALLEST, version=(1, 4, 1)), "1.4.1"),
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
        # The same limits on both sides: a document for a short or foreign file,
        # or for a file of another version (written by hand), is refused by the
        # shell too.
        for data in (executable(SMALLEST - 1), executable(SMALLEST, b"ZM"), executable(SMALLEST, version=(1, 4, 1))):
            release = self.release(data)
            with open(self.document, "w", encoding="utf-8") as file:
                json.dump({"version": "1.4.2", "sha256": hashlib.sha256(data).hexdigest()}, file)
            self.assertFalse(self.shell_installs(release))


def make_key(folder, name):
    """A P-256 key made for the test, and its public point in hexadecimal."""
    path = os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path],
                   check=True, capture_output=True)
    return path, public_of(path)


def public_of(path):
    der = subprocess.run(["openssl", "ec", "-in", path, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    return der[-65:].hex()


class SigningTest(unittest.TestCase):
    """The document's signature, checked by OpenSSL (not by the tool's own
    library), and the publisher's refusals around the key."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="overlay-signing.")
        self.document = os.path.join(self.dir, "overlay_version.json")
        self.key, self.public = make_key(self.dir, "publisher")
        self.other_key, _ = make_key(self.dir, "other")
        self.release = os.path.join(self.dir, "Quarrystone-VoiceOverlay.exe")
        with open(self.release, "wb") as file:
            file.write(executable(SMALLEST))

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir], check=True)

    def publish(self, key, *args, keys=None):
        env = dict(os.environ)
        env.pop("OVERLAY_UPDATE_SIGNING_KEY", None)
        env.pop("OVERLAY_UPDATE_SIGNING_KEYS", None)
        if key is not None:
            env["OVERLAY_UPDATE_SIGNING_KEY"] = key
        if keys is not None:
            env["OVERLAY_UPDATE_SIGNING_KEYS"] = keys
        return subprocess.run([sys.executable, PUBLISH, self.release, "--version", "1.4.2", "--output",
                               self.document, *args], capture_output=True, text=True, env=env)

    def openssl_verifies(self, message, signature_hex, key=None):
        from cryptography.hazmat.primitives.asymmetric import utils
        raw = bytes.fromhex(signature_hex)
        der = utils.encode_dss_signature(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
        paths = {name: os.path.join(self.dir, name) for name in ("message", "signature.der", "public.pem")}
        with open(paths["message"], "wb") as file:
            file.write(message)
        with open(paths["signature.der"], "wb") as file:
            file.write(der)
        subprocess.run(["openssl", "ec", "-in", key or self.key, "-pubout", "-out", paths["public.pem"]], check=True,
                       capture_output=True)
        return subprocess.run(["openssl", "dgst", "-sha256", "-verify", paths["public.pem"], "-signature",
                               paths["signature.der"], paths["message"]], capture_output=True).returncode == 0

    def test_signs_the_version_and_the_digest(self):
        result = self.publish(self.key, "--public-key", self.public.upper())
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.document, encoding="utf-8") as file:
            document = json.load(file)
        self.assertEqual(sorted(document), ["sha256", "signature", "signatures", "version"])
        self.assertRegex(document["signature"], "^[0-9a-f]{128}$")
        self.assertEqual(document["signatures"], [document["signature"]])
        message = ("1.4.2\n" + document["sha256"]).encode()
        self.assertTrue(self.openssl_verifies(message, document["signature"]))
        self.assertFalse(self.openssl_verifies(b"1.4.3\n" + document["sha256"].encode(), document["signature"]))
        # The key's content appears nowhere in what the tool says.
        with open(self.key) as file:
            secret = "".join(line for line in file.read().splitlines() if not line.startswith("-----"))
        for chunk in (secret[i:i + 16] for i in range(0, len(secret) - 16, 16)):
            self.assertNotIn(chunk, result.stdout + result.stderr)

    def test_signs_with_every_key_in_their_order(self):
        # The rotation's middle release: signed by the old key (first, for
        # builds that read only "signature") and the new one.
        third_key, third = make_key(self.dir, "third")
        other = public_of(self.other_key)
        cases = [
            # signing keys (OVERLAY_UPDATE_SIGNING_KEYS, then the single one), the new release's keys
            ("old and new, trusted both", [self.key, self.other_key], None, [self.public, other]),
            ("old and new, the new release trusts only the new", [self.key, self.other_key], None, [other]),
            ("new alone", [self.other_key], None, [other]),
            ("the list and the single variable", [self.key], self.other_key, [self.public]),
            ("a path given twice is signed with once", [self.key, self.key], None, [self.public]),
            ("three keys, the option once per key", [third_key, self.key, self.other_key], None,
             [third, self.public]),
        ]
        for name, keys, single, public in cases:
            with self.subTest(name):
                args = [arg for key in public for arg in ("--public-key", key)] if len(public) > 2 else \
                       ["--public-key", " ".join(public)]
                result = self.publish(single, *args, keys=" ".join(keys))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.document, encoding="utf-8") as file:
                    document = json.load(file)
                expected = list(dict.fromkeys(keys + ([single] if single else [])))
                self.assertEqual(len(document["signatures"]), len(expected))
                self.assertEqual(document["signature"], document["signatures"][0])
                message = ("1.4.2\n" + document["sha256"]).encode()
                for key, signature in zip(expected, document["signatures"]):
                    self.assertRegex(signature, "^[0-9a-f]{128}$")
                    self.assertTrue(self.openssl_verifies(message, signature, key))

    def test_refuses_a_document_players_would_refuse(self):
        cases = [
            ("a build with a key, no key to sign with", None, ["--public-key", self.public]),
            ("a signing key that is not the build's", self.other_key, ["--public-key", self.public]),
            ("a signing key with no public key to check it against", self.key, []),
            ("a key file that is not there", os.path.join(self.dir, "missing.pem"), ["--public-key", self.public]),
            ("a key file that is no key", self.release, ["--public-key", self.public]),
            # Signed with every key given, or not at all.
            ("a list of keys, one of them not there", (self.key, os.path.join(self.dir, "missing.pem")),
             ["--public-key", self.public]),
            ("a list of keys, none the new release's", (self.key, self.other_key),
             ["--public-key", make_key(self.dir, "third")[1]]),
        ]
        for name, key, args in cases:
            with self.subTest(name):
                with open(self.document, "w", encoding="utf-8") as file:
                    file.write("the published document\n")
                if isinstance(key, tuple):
                    result = self.publish(None, *args, keys=" ".join(key))
                else:
                    result = self.publish(key, *args)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertTrue(result.stderr.startswith("publish-release: "), result.stderr)
                with open(self.document, encoding="utf-8") as file:
                    self.assertEqual(file.read(), "the published document\n")

    def test_make_release_refuses_a_build_with_a_key_and_nothing_to_sign_with(self):
        # Before anything is built: the refusal costs nothing. A player's
        # release (a test release takes no key from outside at all).
        for variable in ("OVERLAY_UPDATE_PUBLIC_KEYS", "OVERLAY_UPDATE_PUBLIC_KEY"):
            with self.subTest(variable):
                env = {k: v for k, v in os.environ.items() if k != "TEST"}
                env[variable] = self.public
                for name in ("OVERLAY_UPDATE_SIGNING_KEY", "OVERLAY_UPDATE_SIGNING_KEYS"):
                    env.pop(name, None)
                result = subprocess.run(["bash", MAKE_RELEASE], capture_output=True, text=True, env=env,
                                        timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertIn("OVERLAY_UPDATE_SIGNING_KEYS", result.stderr)
                self.assertNotIn("==", result.stdout)  # no build step began


if __name__ == "__main__":
    unittest.main()

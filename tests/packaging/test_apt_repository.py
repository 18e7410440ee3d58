"""The APT repository of dist/apt, end to end with Debian's apt on this
machine: served over HTTPS on loopback, added as a player adds it (its
.sources stanza and key), it installs the release; the next release added to
it arrives with apt-get update && apt-get upgrade; a repository signed by
another key is refused and changes nothing. apt runs with a configuration of
its own (sources, lists, caches), so the machine's own sources are never read
or changed; the package is purged at the end. Needs root (run by
tools/test-release.sh), the maintainer's key (OVERLAY_APT_SIGNING_KEY) and the
next release's package (OVERLAY_NEXT_DEB)."""
import datetime
import email.utils
import functools
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import ssl
import sys
import unittest

import release_files
from release_files import ROOT, VERSION

PACKAGE = "harrowmark-voice-overlay"
INSTALLED = "/usr/bin/" + PACKAGE
MAKE_REPOSITORY = os.path.join(ROOT, "tools", "make-apt-repository")
MAKE_KEY = os.path.join(ROOT, "tests", "common", "make_openpgp_key.sh")
KEY = os.environ.get("OVERLAY_APT_SIGNING_KEY", "")
NEXT_DEB = os.environ.get("OVERLAY_NEXT_DEB", "")
sys.path.insert(0, os.path.join(ROOT, "tests", "common"))
import https_server  # noqa: E402
# The next key of a rotation, which the next package's keyring carries beside KEY.
NEW_KEY = os.environ.get("OVERLAY_APT_NEW_KEY", "")
KEYRING = f"/usr/share/keyrings/{PACKAGE}-archive-keyring.gpg"


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, **kwargs)


def installed_version():
    status = run("dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE).stdout
    return status.split()[-1] if status.startswith("install ok installed") else None


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_head(self):
        # A repository published again within the same second as the one
        # before has the same modification time: always the file itself.
        del self.headers["If-Modified-Since"]
        return super().send_head()


class AptRepositoryTest(unittest.TestCase):
    def setUp(self):
        if os.getuid() != 0:
            self.fail("installing the package needs root")
        if not KEY or not NEXT_DEB:
            self.fail("OVERLAY_APT_SIGNING_KEY and OVERLAY_NEXT_DEB must be set")
        if installed_version() or os.path.exists(INSTALLED):
            self.fail(f"{PACKAGE} is already on this machine: not touching it")
        # apt's download methods run as the _apt user: every folder it reads
        # or writes must be open to it.
        self.scratch = tempfile.mkdtemp(prefix="overlay-apt.")
        os.chmod(self.scratch, 0o755)
        self.served = os.path.join(self.scratch, "served")
        os.mkdir(self.served)
        handler = functools.partial(QuietHandler, directory=self.served)
        # HTTPS as a community's server has, with an authority only this test's apt trusts.
        self.certificates = os.path.join(self.scratch, "tls")
        https_server.make_certificates(self.certificates, ["127.0.0.1"])
        os.chmod(os.path.join(self.certificates, "ca.pem"), 0o644)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(self.certificates, "trusted.pem"), os.path.join(self.certificates, "trusted.key"))
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"https://127.0.0.1:{self.server.server_address[1]}/apt/"
        self.apt = self.private_apt()

    def tearDown(self):
        known = run("dpkg-query", "-W", PACKAGE).returncode == 0
        purge = run(*self.apt, "purge", PACKAGE, env=self.env()) if known else None
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.scratch)
        if purge:
            self.assertEqual(purge.returncode, 0, purge.stdout + purge.stderr)
        self.assertIsNone(installed_version())
        self.assertFalse(os.path.exists(INSTALLED))

    def private_apt(self):
        """apt-get with sources, lists and caches of this test's own."""
        config = os.path.join(self.scratch, "apt")
        for folder in ("sources.list.d", "lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(config, folder))
        with open(os.path.join(config, "sources.list"), "w"):
            pass
        self.options = ["-o", "Dir::Etc::SourceList=" + os.path.join(config, "sources.list"),
                        "-o", "Dir::Etc::SourceParts=" + os.path.join(config, "sources.list.d"),
                        "-o", "Dir::State::Lists=" + os.path.join(config, "lists"),
                        "-o", "Dir::Cache=" + os.path.join(config, "cache"),
                        "-o", "Acquire::https::CAInfo=" + os.path.join(self.certificates, "ca.pem"),
                        # apt's defaults, which a machine that reads an archive's
                        # snapshot (this one) may have turned off.
                        "-o", "Acquire::Check-Valid-Until=true", "-o", "Acquire::Check-Date=true"]
        # The package's own stanza stays out of this machine's apt: each test
        # writes it, pointed at its server, into this configuration.
        return ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300",
                "-o", "DPkg::Options::=--path-exclude=/etc/apt/sources.list.d/*", *self.options]

    def env(self):
        return dict(os.environ, DEBIAN_FRONTEND="noninteractive")

    def publish(self, key, *packages):
        """Makes the repository of these packages with this key and serves it
        in place of the one before, as a maintainer's upload does."""
        made = os.path.join(self.scratch, "made")
        result = run(MAKE_REPOSITORY, made, *packages,
                     env=dict(os.environ, OVERLAY_APT_SIGNING_KEY=key, OVERLAY_APT_URL=self.url))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.serve(made)

    def serve(self, repository):
        target = os.path.join(self.served, "apt")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(repository, target)

    def add_as_a_player_does(self, repository):
        """The stanza and the key of the repository, where a player puts them;
        only the address and the key's place are this test's."""
        stanza = read(os.path.join(repository, PACKAGE + ".sources"))
        fields = dict(line.split(": ", 1) for line in stanza.splitlines())
        self.assertEqual(fields["Types"], "deb")
        self.assertEqual(fields["Suites"], "./")
        self.assertEqual(fields["Signed-By"], KEYRING)
        self.assertTrue(fields["URIs"].startswith("https://") and fields["URIs"].endswith("/downloads/apt/"),
                        fields["URIs"])
        keyring = os.path.join(self.scratch, PACKAGE + ".asc")
        shutil.copy(os.path.join(repository, PACKAGE + ".asc"), keyring)
        os.chmod(keyring, 0o644)
        fields.update(URIs=self.url, **{"Signed-By": keyring})
        with open(os.path.join(self.scratch, "apt", "sources.list.d", PACKAGE + ".sources"), "w") as file:
            file.write("".join(f"{name}: {value}\n" for name, value in fields.items()))

    def apt_get(self, *args):
        return run(*self.apt, *args, env=self.env())

    def candidate(self):
        policy = run("apt-cache", *self.options, "policy", PACKAGE).stdout
        return next((line.split(":", 1)[1].strip() for line in policy.splitlines() if "Candidate:" in line), None)

    def program_version(self):
        return run(INSTALLED, "--version").stdout

    def test_release_is_valid_for_thirty_days_and_refused_once_expired(self):
        repository = release_files.dist("apt")
        fields = dict(line.split(": ", 1) for line in read(os.path.join(repository, "Release")).splitlines()
                      if ": " in line and not line.startswith(" "))
        date = email.utils.parsedate_to_datetime(fields["Date"])
        self.assertEqual(email.utils.parsedate_to_datetime(fields["Valid-Until"]) - date, datetime.timedelta(days=30))
        # A repository signed 40 days ago, by a key made before it, served
        # again now (a replay, or a repository nobody signed again): refused.
        old_key = os.path.join(self.scratch, "old-key.asc")
        subprocess.run(["faketime", "-f", "-60d", MAKE_KEY, old_key, "Old Signer <old@example.org>", "1y"], check=True)
        made = os.path.join(self.scratch, "made")
        result = run("faketime", "-f", "-40d", MAKE_REPOSITORY, made, os.path.join(repository, f"{PACKAGE}_{VERSION}_amd64.deb"),
                     env=dict(os.environ, OVERLAY_APT_SIGNING_KEY=old_key, OVERLAY_APT_URL=self.url))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.serve(made)
        keyring = os.path.join(self.scratch, "old-keyring.gpg")
        shutil.copy(os.path.join(made, PACKAGE + "-archive-keyring.gpg"), keyring)
        os.chmod(keyring, 0o644)
        self.write_stanza(keyring)
        update = self.apt_get("update")
        self.assertIn("is expired", update.stdout + update.stderr)
        self.assertNotEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertIsNone(self.candidate())

    def write_stanza(self, keyring):
        with open(os.path.join(self.scratch, "apt", "sources.list.d", PACKAGE + ".sources"), "w") as file:
            file.write(f"Types: deb\nURIs: {self.url}\nSuites: ./\nSigned-By: {keyring}\n")

    def test_a_key_rotation_reaches_players_through_the_package(self):
        if not NEW_KEY:
            self.fail("OVERLAY_APT_NEW_KEY must be set")
        repository = release_files.dist("apt")
        deb = os.path.join(repository, f"{PACKAGE}_{VERSION}_amd64.deb")
        # The downloaded package alone: it brings the keyring its stanza names.
        install = self.apt_get("install", "--no-install-recommends", deb)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        self.assertTrue(os.path.isfile(KEYRING))
        self.write_stanza(KEYRING)  # the package's stanza, pointed at this test's server
        self.publish(KEY, deb)
        update = self.apt_get("update")
        self.assertEqual((update.returncode, "W:" in update.stdout + update.stderr), (0, False), update.stdout + update.stderr)
        # The next package carries both keys; still signed with the old one.
        self.publish(KEY, deb, NEXT_DEB)
        self.assertEqual(self.apt_get("update").returncode, 0)
        upgrade = self.apt_get("upgrade")
        self.assertEqual(upgrade.returncode, 0, upgrade.stdout + upgrade.stderr)
        self.assertEqual(installed_version(), run("dpkg-deb", "-f", NEXT_DEB, "Version").stdout.strip())
        # Signed again with the new key alone: apt stays clean.
        self.publish(NEW_KEY, deb, NEXT_DEB)
        update = self.apt_get("update")
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        for said in ("W:", "E:", "NO_PUBKEY", "EXPKEYSIG"):
            self.assertNotIn(said, update.stdout + update.stderr)

    def test_installs_then_upgrades_and_refuses_another_key(self):
        repository = release_files.dist("apt")
        for name in ("Packages", "Packages.gz", "Release", "InRelease", "Release.gpg", PACKAGE + ".asc",
                     f"{PACKAGE}_{VERSION}_amd64.deb"):
            self.assertTrue(os.path.isfile(os.path.join(repository, name)), name)
        self.add_as_a_player_does(repository)
        deb = os.path.join(repository, f"{PACKAGE}_{VERSION}_amd64.deb")
        other = os.path.join(self.scratch, "other-key.asc")
        subprocess.run([MAKE_KEY, other, "Someone Else <someone@example.org>"], check=True)

        # Served signed by a key the player never added: refused outright.
        self.publish(other, deb)
        update = self.apt_get("update")
        self.assertNotEqual(update.returncode, 0)
        self.assertIn("NO_PUBKEY", update.stdout + update.stderr)
        self.assertIn(f"The repository '{self.url.rstrip('/')} ./ InRelease' is not signed",
                      update.stdout + update.stderr)
        self.assertIsNone(self.candidate())

        self.serve(repository)
        update = self.apt_get("update")
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        install = self.apt_get("install", "--no-install-recommends", PACKAGE)
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        self.assertEqual(installed_version(), VERSION)
        self.assertEqual(self.program_version(), f"Harrowmark Voice Overlay {VERSION}\n")

        # The next release signed by that other key: apt says so, keeps the index it had and offers nothing new.
        self.publish(other, deb, NEXT_DEB)
        update = self.apt_get("update")
        self.assertIn("NO_PUBKEY", update.stdout + update.stderr)
        self.assertIn("The repository is not updated and the previous index files will be used",
                      update.stdout + update.stderr)
        self.assertEqual(self.candidate(), VERSION)
        upgrade = self.apt_get("upgrade")
        self.assertEqual(upgrade.returncode, 0, upgrade.stdout + upgrade.stderr)
        self.assertEqual(installed_version(), VERSION)

        # The same, signed by the maintainer's key.
        self.publish(KEY, deb, NEXT_DEB)
        update = self.apt_get("update")
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertNotIn("NO_PUBKEY", update.stdout + update.stderr)
        upgrade = self.apt_get("upgrade")
        self.assertEqual(upgrade.returncode, 0, upgrade.stdout + upgrade.stderr)
        next_version = run("dpkg-deb", "-f", NEXT_DEB, "Version").stdout.strip()
        self.assertNotEqual(next_version, VERSION)
        self.assertEqual(installed_version(), next_version)
        self.assertEqual(self.program_version(), f"Harrowmark Voice Overlay {next_version}\n")


if __name__ == "__main__":
    unittest.main()

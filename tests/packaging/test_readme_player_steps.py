"""The README's Linux player steps, read out of it and run as written, as
root, in a minimal Debian 12 root (mmdebstrap's minbase: no sudo, no curl,
no certificates), against the release of dist/ served as the community's
server serves it: install from the downloaded package, update through the
repository the package set up, purge, after which no source is left.

The root is made once per build tree from this machine's apt sources
(build/readme-root) and unpacked afresh for each run. In it the community's
host name is this test's loopback HTTPS server, whose certificate comes from
an authority made for the run and put where the system's certificates go,
as a public authority's would be. Needs root and Debian's archive (the
package's dependencies); run by tools/test-release.sh."""
import functools
import http.server
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

from readme_steps import run_step, step
from release_files import DIST, ROOT, VERSION

sys.path.insert(0, os.path.join(ROOT, "tests", "common"))
import https_server  # noqa: E402

PACKAGE = "harrowmark-voice-overlay"
HOST = "harrowmark.example"
ADDRESS = "127.26.0.2"  # loopback, apart from the addresses other tests serve on
CACHE = os.path.join(ROOT, "build", "readme-root")
MIRROR = "/etc/apt/sources.list.d/debian.sources"
SOURCES = f"/etc/apt/sources.list.d/{PACKAGE}.sources"
KEYRING = f"/usr/share/keyrings/{PACKAGE}-archive-keyring.gpg"


def minimal_root():
    """A tarball of Debian 12's minbase, made once per build tree."""
    tarball = os.path.join(CACHE, "bookworm-minbase.tar")
    if not os.path.exists(tarball):
        os.makedirs(CACHE, exist_ok=True)
        subprocess.run(["mmdebstrap", "--variant=minbase", "--quiet", "bookworm", tarball[:-4] + ".part.tar", MIRROR],
                       check=True)
        os.replace(tarball[:-4] + ".part.tar", tarball)
    return tarball


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PlayerStepsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.getuid() != 0:
            raise AssertionError("a root of Debian's needs root")
        cls.scratch = tempfile.mkdtemp(prefix="overlay-player.")
        cls.root = os.path.join(cls.scratch, "root")
        os.mkdir(cls.root)
        subprocess.run(["tar", "-xf", minimal_root(), "-C", cls.root, "--numeric-owner"], check=True)
        shutil.copy("/etc/resolv.conf", os.path.join(cls.root, "etc", "resolv.conf"))
        with open(os.path.join(cls.root, "etc", "hosts"), "a") as hosts:
            hosts.write(f"{ADDRESS} {HOST}\n")
        certificates = os.path.join(cls.scratch, "tls")
        https_server.make_certificates(certificates, [HOST])
        authorities = os.path.join(cls.root, "usr", "local", "share", "ca-certificates")
        os.makedirs(authorities, exist_ok=True)
        shutil.copy(os.path.join(certificates, "ca.pem"), os.path.join(authorities, "overlay-test-ca.crt"))
        # The community's server: /downloads/apt/ is the repository of dist/.
        served = os.path.join(cls.scratch, "served")
        shutil.copytree(os.path.join(DIST, "apt"), os.path.join(served, "downloads", "apt"))
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(certificates, "trusted.pem"), os.path.join(certificates, "trusted.key"))
        cls.server = http.server.ThreadingHTTPServer((ADDRESS, 443), functools.partial(QuietHandler, directory=served))
        cls.server.socket = tls.wrap_socket(cls.server.socket, server_side=True)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
                   "LANG": "C.UTF-8"}

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.scratch)

    def in_root(self, text):
        return run_step(text, "/", self.env, root=self.root)

    def run_readme(self, name):
        result = self.in_root(step(name))
        self.assertEqual(result.returncode, 0, f"README step {name}:\n{result.stdout}\n{result.stderr}")
        return result.stdout + result.stderr

    def test_install_update_and_purge_as_the_readme_says(self):
        self.assertFalse(os.path.exists(self.root + "/usr/bin/curl"), "the root is not minimal")
        self.run_readme("player-install")
        version = self.in_root(f"{PACKAGE} --version")
        self.assertEqual(version.stdout, f"Harrowmark Voice Overlay {VERSION}\n", version.stderr)
        for path in (SOURCES, KEYRING):
            self.assertTrue(os.path.isfile(self.root + path), path)

        said = self.run_readme("player-update")
        self.assertIn(f"https://{HOST}/downloads/apt ./ InRelease", said)
        for warning in ("W:", "E:", "NO_PUBKEY"):
            self.assertNotIn(warning, said)

        self.run_readme("player-uninstall")
        for path in (SOURCES, KEYRING):
            self.assertFalse(os.path.exists(self.root + path), path)
        update = self.in_root("apt-get update")
        self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
        self.assertNotIn(HOST, update.stdout + update.stderr)


if __name__ == "__main__":
    unittest.main()

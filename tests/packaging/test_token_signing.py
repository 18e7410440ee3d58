"""tools/sign-windows-binary with the key on a token: Debian's SoftHSM2 is
the token (PKCS#11), a certificate authority and a time-stamping authority
(RFC 3161, `openssl ts` behind a loopback HTTP server) are made for the run.
The signature verifies with its time-stamp, and still does at a time after
the certificate has expired; one without a time-stamp does not. The PIN
reaches osslsigncode through a pipe, never its command line."""
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from release_files import ROOT

SIGN = os.path.join(ROOT, "tools", "sign-windows-binary")
MODULE = "/usr/lib/softhsm/libsofthsm2.so"
PIN = "40417-token-pin"
KEY = "pkcs11:token=overlay;object=signing;type=private"
CERT = "pkcs11:token=overlay;object=signing;type=cert"
# After the signer's certificate (two days) has expired, before the CA's and the TSA's.
LATER = int(time.time()) + 10 * 86400
# A release's time (SOURCE_DATE_EPOCH), 2023-11-14 22:13:20 UTC: before any certificate made here.
RELEASE_TIME = 1700000000


def run(*argv, cwd=None, env=None, stdin=None):
    result = subprocess.run(list(argv), cwd=cwd, env=env, input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{argv[:3]} failed:\n{result.stdout}\n{result.stderr}")
    return result


def openssl(folder, *args):
    run("openssl", *args, cwd=folder)


def issue(folder, name, usage, days):
    """A certificate of the run's CA for NAME with this extended key usage."""
    openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=Overlay test " + name)
    with open(os.path.join(folder, name + ".ext"), "w") as file:
        file.write(f"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage={usage}\n")
    openssl(folder, "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", str(days), "-extfile", name + ".ext", "-out", name + ".pem")


TSA_CONFIG = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/tsa-serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
signer_key = {folder}/tsa.key
certs = {folder}/ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


class TimeStampAuthority(http.server.BaseHTTPRequestHandler):
    """RFC 3161 over HTTP: a query posted, openssl ts's reply answered."""
    config = None

    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "query"), "wb") as file:
                file.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", self.config, "-queryfile",
                                   os.path.join(folder, "query"), "-out", os.path.join(folder, "reply")],
                                  capture_output=True)
            if made.returncode != 0:
                self.send_error(500)
                return
            with open(os.path.join(folder, "reply"), "rb") as file:
                reply = file.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


class TokenSigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="overlay-token.")
        folder = cls.folder
        openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                "-days", "3650", "-subj", "/CN=Overlay test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        issue(folder, "signer", "codeSigning", 2)
        issue(folder, "tsa", "critical,timeStamping", 3650)
        openssl(folder, "pkcs8", "-topk8", "-nocrypt", "-in", "signer.key", "-out", "signer.p8")
        openssl(folder, "x509", "-in", "signer.pem", "-outform", "der", "-out", "signer.der")
        with open(os.path.join(folder, "chain.pem"), "w") as chain:
            for name in ("signer.pem", "ca.pem"):
                with open(os.path.join(folder, name)) as file:
                    chain.write(file.read())
        # The token: the signer's key and certificate, the key never again outside it.
        os.mkdir(os.path.join(folder, "tokens"))
        cls.env = dict(os.environ, SOFTHSM2_CONF=os.path.join(folder, "softhsm2.conf"))
        with open(cls.env["SOFTHSM2_CONF"], "w") as file:
            file.write(f"directories.tokendir = {folder}/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
        run("softhsm2-util", "--init-token", "--free", "--label", "overlay", "--pin", PIN, "--so-pin", "5678",
            env=cls.env)
        run("softhsm2-util", "--import", os.path.join(folder, "signer.p8"), "--token", "overlay", "--label", "signing",
            "--id", "01", "--pin", PIN, env=cls.env)
        run("pkcs11-tool", "--module", MODULE, "--token-label", "overlay", "--login", "--pin", PIN, "--write-object",
            os.path.join(folder, "signer.der"), "--type", "cert", "--id", "01", "--label", "signing", env=cls.env)
        for name in ("signer.key", "signer.p8"):
            os.remove(os.path.join(folder, name))
        with open(os.path.join(folder, "tsa-serial"), "w") as file:
            file.write("01\n")
        with open(os.path.join(folder, "tsa.cnf"), "w") as file:
            file.write(TSA_CONFIG.format(folder=folder))
        TimeStampAuthority.config = os.path.join(folder, "tsa.cnf")
        cls.tsa = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStampAuthority)
        threading.Thread(target=cls.tsa.serve_forever, daemon=True).start()
        cls.tsa_url = f"http://127.0.0.1:{cls.tsa.server_address[1]}/"
        # A Windows program to sign, and an osslsigncode that notes its command line.
        with open(os.path.join(folder, "program.c"), "w") as file:
            file.write("int main(void) { return 0; }\n")
        run("x86_64-w64-mingw32-gcc", "-o", os.path.join(folder, "program.exe"), os.path.join(folder, "program.c"))
        cls.bin = os.path.join(folder, "bin")
        os.mkdir(cls.bin)
        cls.argv_log = os.path.join(folder, "argv")
        with open(os.path.join(cls.bin, "osslsigncode"), "w") as file:
            file.write(f'#!/bin/sh\nprintf "%s\\n" "$*" >> {cls.argv_log}\nexec {shutil.which("osslsigncode")} "$@"\n')
        os.chmod(os.path.join(cls.bin, "osslsigncode"), 0o755)

    @classmethod
    def tearDownClass(cls):
        cls.tsa.shutdown()
        cls.tsa.server_close()
        shutil.rmtree(cls.folder)

    def sign(self, **settings):
        signed = os.path.join(self.folder, "signed.exe")
        shutil.copy(os.path.join(self.folder, "program.exe"), signed)
        env = {k: v for k, v in self.env.items() if not k.startswith("OVERLAY_SIGNING_")}
        env.update(settings, PATH=self.bin + ":" + os.environ["PATH"])
        result = subprocess.run([SIGN, signed], env=env, capture_output=True, text=True)
        return result, signed

    def verify(self, path, *options):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(self.folder, "ca.pem"),
                               "-TSA-CAfile", os.path.join(self.folder, "ca.pem"), *options, "-in", path],
                              capture_output=True, text=True)

    def token(self, **more):
        return {"OVERLAY_SIGNING_PKCS11_MODULE": MODULE, "OVERLAY_SIGNING_PKCS11_KEY": KEY,
                "OVERLAY_SIGNING_PIN": PIN, **more}

    def test_a_time_stamped_signature_outlives_the_certificate(self):
        cases = [
            ("certificate on the token", self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT)),
            ("certificate and chain in a file",
             self.token(OVERLAY_SIGNING_CERTIFICATES=os.path.join(self.folder, "chain.pem"))),
        ]
        for name, settings in cases:
            for stamped in (True, False):
                with self.subTest(name, stamped=stamped):
                    stamp = {"OVERLAY_SIGNING_TIMESTAMP_URL": self.tsa_url} if stamped else {}
                    # A rebuild signs at the release's time, long before this certificate was made,
                    # and the stamp still says when it was really signed.
                    result, signed = self.sign(**settings, **stamp, SOURCE_DATE_EPOCH=str(RELEASE_TIME))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    now = self.verify(signed)
                    self.assertEqual(now.returncode, 0, now.stdout + now.stderr)
                    self.assertIn("\tSigning time: Nov 14 22:13:20 2023 GMT\n", now.stdout)
                    self.assertEqual("Timestamp Server Signature verification: ok" in now.stdout, stamped, now.stdout)
                    later = self.verify(signed, "-time", str(LATER))
                    self.assertEqual(later.returncode == 0, stamped, later.stdout + later.stderr)

    def test_the_pin_goes_through_a_pipe_and_a_wrong_one_signs_nothing(self):
        if os.path.exists(self.argv_log):
            os.remove(self.argv_log)
        result, _ = self.sign(**self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.argv_log) as file:
            argv = file.read()
        self.assertIn("-pkcs11module " + MODULE, argv)
        self.assertNotIn(PIN, argv)
        wrong, signed = self.sign(**self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT, OVERLAY_SIGNING_PIN="0000"))
        self.assertNotEqual(wrong.returncode, 0)
        self.assertIn("could not sign", wrong.stderr)
        self.assertNotIn(PIN, wrong.stdout + wrong.stderr)
        with open(signed, "rb") as file, open(os.path.join(self.folder, "program.exe"), "rb") as original:
            self.assertEqual(file.read(), original.read())

    def test_refuses_settings_that_name_no_single_key_and_certificate(self):
        chain = os.path.join(self.folder, "chain.pem")
        cases = [
            ("a PKCS#12 file and a token", dict(self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT),
                                                OVERLAY_SIGNING_PFX=chain), "both set"),
            ("no key on the token", dict(OVERLAY_SIGNING_PKCS11_MODULE=MODULE, OVERLAY_SIGNING_PKCS11_CERT=CERT),
             "OVERLAY_SIGNING_PKCS11_KEY"),
            ("no certificate", self.token(), "give the certificate"),
            ("two certificates", self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT, OVERLAY_SIGNING_CERTIFICATES=chain),
             "give the certificate"),
            ("no such module", dict(self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT),
                                    OVERLAY_SIGNING_PKCS11_MODULE="/nonexistent.so"), "no such file"),
            ("a time-stamping service that is not there",
             self.token(OVERLAY_SIGNING_PKCS11_CERT=CERT, OVERLAY_SIGNING_TIMESTAMP_URL="http://127.0.0.1:9/"),
             "could not sign"),
        ]
        for name, settings, said in cases:
            with self.subTest(name):
                result, _ = self.sign(**settings)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(said, result.stderr)


if __name__ == "__main__":
    unittest.main()

"""The release's small tools that make a rebuild give the same bytes: the PE
checksum that signing's removal gives back, the zip that ignores how its
files came to be, and the Debian changelog made of CHANGELOG.md."""
import io
import os
import subprocess
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PE_CHECKSUM = os.path.join(ROOT, "packaging", "windows", "pe-checksum")
MAKE_ZIP = os.path.join(ROOT, "packaging", "windows", "make-zip")
DEBIAN_CHANGELOG = os.path.join(ROOT, "packaging", "debian-changelog")
# Any PE file will do: one of Wine's (from Debian's wine64), of odd length.
WINE_DLL = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/version.dll"
EPOCH = 1799057553  # Mon, 04 Jan 2027 10:12:33 +0000


def run(*argv, **kwargs):
    return subprocess.run(list(argv), capture_output=True, text=True, **kwargs)


class PeChecksumTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.dir = self.scratch.name
        result = run(os.path.join(ROOT, "tests", "common", "make_signing_certificate.sh"), self.dir, "pw")
        self.assertEqual(result.returncode, 0, result.stderr)

    def sign_and_unsign(self, path):
        signed, unsigned = path + ".signed", path + ".unsigned"
        for old in (signed, unsigned):  # osslsigncode overwrites nothing
            if os.path.exists(old):
                os.remove(old)
        result = run("osslsigncode", "sign", "-pkcs12", os.path.join(self.dir, "signer.p12"), "-pass", "pw",
                     "-h", "sha256", "-time", str(EPOCH), "-in", path, "-out", signed)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = run("osslsigncode", "remove-signature", "-in", signed, "-out", unsigned)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(unsigned, "rb") as f:
            return f.read()

    def test_the_signature_taken_off_gives_back_the_file(self):
        path = os.path.join(self.dir, "program.exe")
        with open(WINE_DLL, "rb") as f:
            original = f.read()
        self.assertNotEqual(len(original) % 8, 0, "the fixture should need padding")
        with open(path, "wb") as f:
            f.write(original)
        self.assertNotEqual(self.sign_and_unsign(path), original)  # why the tool exists
        self.assertEqual(run(PE_CHECKSUM, path).returncode, 0)
        with open(path, "rb") as f:
            prepared = f.read()
        self.assertEqual(len(prepared) % 8, 0)
        self.assertEqual(self.sign_and_unsign(path), prepared)

    def test_refuses_what_is_not_a_pe_file(self):
        path = os.path.join(self.dir, "text.exe")
        with open(path, "wb") as f:
            f.write(b"MZ" + b"\0" * 100)
        result = run(PE_CHECKSUM, path)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not a PE file", result.stderr)


class MakeZipTest(unittest.TestCase):
    def make(self, root, umask, order, mtime):
        folder = os.path.join(root, "Harrowmark Voice Overlay")
        os.makedirs(folder)
        old = os.umask(umask)
        try:
            for name in order:
                with open(os.path.join(folder, name), "w") as f:
                    f.write(name * 10)
                os.utime(os.path.join(folder, name), (mtime, mtime))
        finally:
            os.umask(old)
        os.chmod(os.path.join(folder, order[0]), 0o755)
        zip_path = os.path.join(root, "out.zip")
        result = run(MAKE_ZIP, zip_path, folder, str(EPOCH), env=dict(os.environ, TZ="Pacific/Auckland"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(zip_path, "rb") as f:
            return f.read()

    def test_same_files_give_the_same_zip_whatever_their_times_modes_and_order(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            first = self.make(a, 0o022, ["b.dll", "a.exe", "LICENSE.txt"], 1_000_000_000)
            second = self.make(b, 0o002, ["LICENSE.txt", "a.exe", "b.dll"], 1_700_000_000)
        self.assertEqual(first, second)
        # In byte order, not the order of one file system's folder listing.
        with zipfile.ZipFile(io.BytesIO(first)) as archive:
            names = archive.namelist()
        self.assertEqual(names, sorted(names, key=lambda n: n.encode()))
        self.assertEqual(len(names), 4)


class DebianChangelogTest(unittest.TestCase):
    def changelog(self, markdown, version="1.4.1"):
        with tempfile.TemporaryDirectory() as scratch:
            source, out = os.path.join(scratch, "CHANGELOG.md"), os.path.join(scratch, "changelog")
            with open(source, "w") as f:
                f.write(markdown)
            result = run(DEBIAN_CHANGELOG, source, "harrowmark-voice-overlay", version,
                         "Release Test <release-test@example.org>", str(EPOCH), out)
            self.assertEqual(result.returncode, 0, result.stderr)
            parsed = run("dpkg-parsechangelog", "-l", out, "--all", "--format", "rfc822")
            self.assertEqual(parsed.returncode, 0, parsed.stderr)
            self.assertEqual(parsed.stderr, "")
            with open(out) as f:
                return f.read(), parsed.stdout

    def test_entries_follow_the_headings(self):
        long_item = "- " + "word " * 30 + "\n  continued on the next line.\n"
        cases = [
            # (what, CHANGELOG.md, package version, [(version, date) per entry], text the first entry holds)
            ("a version heading without a date",
             "# Changelog\n\n## 1.4.1 (unreleased)\n\n- One.\n- Two,\n  wrapped.\n",
             "1.4.1", [("1.4.1", "Mon, 04 Jan 2027 10:12:33 +0000")], "  * Two, wrapped.\n"),
            ("Unreleased goes to the package's version, dated headings keep their date",
             "## Unreleased\n\n- New.\n\n## 1.4.0 (2026-11-02)\n\n- Old.\n",
             "1.4.1", [("1.4.1", "Mon, 04 Jan 2027 10:12:33 +0000"), ("1.4.0", "Mon, 02 Nov 2026 12:00:00 +0000")],
             "  * New.\n"),
            ("a version the file doesn't list", "## 1.4.1\n\n- One.\n", "1.4.2",
             [("1.4.2", "Mon, 04 Jan 2027 10:12:33 +0000"), ("1.4.1", "Mon, 04 Jan 2027 10:12:33 +0000")],
             "CHANGELOG.md lists no changes"),
            ("long items are wrapped within 80 columns", "## 1.4.1\n\n" + long_item, "1.4.1",
             [("1.4.1", "Mon, 04 Jan 2027 10:12:33 +0000")], "continued on the next line."),
        ]
        for what, markdown, version, entries, text in cases:
            with self.subTest(what):
                written, parsed = self.changelog(markdown, version)
                versions = [line.split(": ", 1)[1] for line in parsed.splitlines() if line.startswith("Version: ")]
                dates = [line.split(": ", 1)[1] for line in parsed.splitlines() if line.startswith("Date: ")]
                self.assertEqual(list(zip(versions, dates)), entries)
                self.assertIn(text, written)
                self.assertLessEqual(max(len(line) for line in written.splitlines()), 80)


if __name__ == "__main__":
    unittest.main()

"""The self-update of the real program under Wine, end to end: the community
server offers a release built by this tree with a higher version (or, in
each refused case, that offer with one thing wrong), and the test looks at
the program folder, the processes and the windows."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import unittest

import harness
import https_server
import nginx_server
import production
import update_signing
from https_server import Reply

CURRENT = harness.config('OVERLAY_SMOKE_VERSION')
NEXT = harness.config('OVERLAY_SMOKE_NEXT_VERSION')
MAJOR, MINOR, PATCH = map(int, CURRENT.split('.'))
OVERRIDE_PAGE = 'http://127.0.0.1:8123/overlay/'
# A rejected --url= (not this machine) among the arguments: the check still runs.
ARGUMENTS = ['--url=https://elsewhere.example/overlay/', 'two words', '--last']
ARGUMENTS_TEXT = '--url=https://elsewhere.example/overlay/ "two words" --last'
PUBLISH = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'publish-release')


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    with open(path, 'rb') as file:
        return file.read()


def put(path, data):
    """Writes a new file in the old one's place. Never rewrites the old one
    in place: Wine may still map the image of a program that just ended."""
    with open(path + '.put', 'wb') as file:
        file.write(data)
    os.replace(path + '.put', path)


class UpdateRun(harness.ProgramTest):
    """A prefix with the program, the directory and the community server;
    the rows of the groups below."""
    program = None  # another build of the running version to install first

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_servers()
        cls.exe = cls.prefix.unix_path(harness.PROGRAM)
        cls.old, cls.new = cls.exe + '.old', cls.exe + '.new'
        if cls.program:
            put(cls.exe, read(harness.config(cls.program)))
        cls.original = read(cls.exe)
        cls.release = read(harness.config('OVERLAY_SMOKE_NEXT_RELEASE'))
        cls.digest = sha256(cls.release)

    @classmethod
    def start_servers(cls):
        cls.servers = production.start_servers()
        cls.addClassCleanup(cls.servers.close_all)

    def setUp(self):
        super().setUp()
        self.restore()

    def restore(self):
        if read(self.exe) != self.original:
            put(self.exe, self.original)
        for path in (self.old, self.new):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)

    def offer(self, version=NEXT, digest=None, release=None):
        routes = self.servers.routes[production.COMMUNITY]
        routes.clear()
        if version is not None:
            document = {'version': version, 'sha256': self.digest if digest is None else digest}
            routes[production.MANIFEST_PATH] = https_server.json_reply(json.dumps(document))
        routes[production.RELEASE_PATH] = release or Reply(body=self.release)
        del self.servers.requests[:]

    def asked_for(self):
        return [path for address, path in self.servers.requests if address == production.COMMUNITY]

    def run_without_update(self, *args, page=production.COMMUNITY_PAGE):
        """Runs the program, which must go on normally with its own version."""
        overlay, _, uri = production.start(self.prefix, *args)
        try:
            self.assertEqual(uri, page)
            self.assertEqual(production.hello(overlay, page)['version'], CURRENT)
        finally:
            self.assertEqual(production.quit_run(overlay, page), 0)

    def assert_untouched(self):
        self.assertTrue(read(self.exe) == self.original, 'the program file changed')
        self.assertFalse(os.path.exists(self.old))

    def assert_release_installed(self):
        """A start that installs the offered release, which then runs."""
        overlay = harness.Overlay(self.prefix)
        try:
            self.assertEqual(overlay.wait_exit(), 0)
            overlay.wait_for_call('CreateCoreWebView2EnvironmentWithOptions')
            overlay.wait_for_call('Navigate')
            self.assertEqual(production.hello(overlay, production.COMMUNITY_PAGE)['version'], NEXT)
            self.assertTrue(read(self.exe) == self.release, 'the release is not at the program path')
            self.assertEqual(self.asked_for()[:2], [production.MANIFEST_PATH, production.RELEASE_PATH])
        finally:
            # The release is no child of this test's: end the prefix's processes.
            subprocess.run([harness.WINESERVER, '-k'], env=self.prefix.env)
            subprocess.run([harness.WINESERVER, '-w'], env=self.prefix.env)
            overlay.close()

    def folder_state(self):
        """Which build is at the program path and at the old copy's, and
        whether a new copy is there."""
        def build(path):
            if not os.path.isfile(path):
                return None
            data = read(path)
            return {self.original: 'original', self.release: 'release'}.get(data, 'other')
        return build(self.exe), build(self.old), os.path.exists(self.new)


class UpdateTest(UpdateRun):

    def test_a_newer_release_replaces_the_program_and_gets_its_arguments(self):
        cases = [
            # digest as published, arguments, the release's command line after the quoted path
            (self.digest, ARGUMENTS, ' ' + ARGUMENTS_TEXT),
            (self.digest.upper(), [], ''),  # the digest's letter case doesn't matter
        ]
        for digest, args, tail in cases:
            with self.subTest(digest=digest[:8], args=args):
                self.restore()
                self.offer(digest=digest)
                # Each start asks the directory first: what the folder holds
                # then shows each process's start, before the release's own
                # start may remove the old copy (it can once the old process
                # has ended).
                seen = []
                self.servers.routes[production.DIRECTORY][production.DIRECTORY_PATH] = (
                    lambda headers: seen.append(self.folder_state()) or https_server.NOT_FOUND)
                stop = self.prefix.unix_path('C:\\watch-stop')
                if os.path.exists(stop):
                    os.remove(stop)
                watcher = subprocess.Popen([harness.WINE, harness.PROBE, 'watch-windows', 'C:\\watch-stop'],
                                           env=self.prefix.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           text=True)
                overlay = None
                try:
                    self.assertIn('watching', watcher.stdout.readline())
                    # The runtime's line comes from the process the update started.
                    overlay = harness.Overlay(self.prefix, *args)
                    self.assertEqual(overlay.wait_exit(), 0)
                    created, _ = overlay.wait_for_call('CreateCoreWebView2EnvironmentWithOptions')
                    navigated, _ = overlay.wait_for_call('Navigate')
                    self.assertEqual(created['commandLine'], '"' + harness.PROGRAM + '"' + tail)
                    self.assertEqual(navigated['uri'], production.COMMUNITY_PAGE)
                    self.assertEqual(production.hello(overlay, production.COMMUNITY_PAGE)['version'], NEXT)
                    self.assertEqual(seen, [('original', None, False), ('release', 'original', False)])
                    self.assertEqual(self.asked_for(), [production.MANIFEST_PATH, production.RELEASE_PATH,
                                                        production.MANIFEST_PATH])
                    # Only the release's process ever had a window.
                    self.assertTrue(harness.wait_until(lambda: self.prefix.window()['found'], 20))
                    open(stop, 'w').close()
                    owners = json.loads(watcher.communicate(timeout=30)[0].strip().splitlines()[-1])['owners']
                    self.assertEqual(owners, [created['processId']])
                finally:
                    # The release is no child of this test's: end the prefix's processes.
                    subprocess.run([harness.WINESERVER, '-k'], env=self.prefix.env)
                    subprocess.run([harness.WINESERVER, '-w'], env=self.prefix.env)
                    if overlay:
                        overlay.close()
                    if watcher.poll() is None:
                        watcher.kill()
                    watcher.wait(10)
                    watcher.stdout.close()
                    self.servers.routes[production.DIRECTORY].clear()
                # The next start runs the release; the old copy is gone then.
                overlay, _, page = production.start(self.prefix)
                try:
                    self.assertEqual(production.hello(overlay, page)['version'], NEXT)
                    self.assertEqual(self.folder_state(), ('release', None, False))
                finally:
                    self.assertEqual(production.quit_run(overlay, page), 0)

    def test_the_apps_entry_an_installer_made_here_takes_the_release_s_version(self):
        # The installer's entry (packaging/windows/installer.nsi) for this
        # folder, for another folder, or none: only the first is changed, and
        # none is ever made.
        key = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HarrowmarkVoiceOverlay'
        cases = [('this folder', harness.APP_DIR + '\\', NEXT),
                 ('another folder', 'C:\\elsewhere', CURRENT),
                 ('no entry', None, None)]
        for name, location, shown in cases:
            with self.subTest(name):
                self.restore()
                self.offer()
                self.prefix.run('reg', 'delete', key, '/f')
                if location is not None:
                    for value, data in (('InstallLocation', location), ('DisplayVersion', CURRENT)):
                        self.assertEqual(self.prefix.run('reg', 'add', key, '/v', value, '/d', data, '/f').returncode, 0)
                overlay = harness.Overlay(self.prefix)
                try:
                    self.assertEqual(overlay.wait_exit(), 0)
                    overlay.wait_for_call('Navigate')
                    self.assertEqual(production.hello(overlay, production.COMMUNITY_PAGE)['version'], NEXT)
                    query = self.prefix.run('reg', 'query', key, '/v', 'DisplayVersion')
                    if shown is None:
                        self.assertNotEqual(query.returncode, 0, query.stdout)
                    else:
                        self.assertEqual(query.stdout.split()[-1:], [shown], query.stdout)
                finally:
                    subprocess.run([harness.WINESERVER, '-k'], env=self.prefix.env)
                    subprocess.run([harness.WINESERVER, '-w'], env=self.prefix.env)
                    overlay.close()
        self.prefix.run('reg', 'delete', key, '/f')

    def test_a_refused_offer_leaves_the_program_as_it_was(self):
        cut = len(self.release) // 2
        not_mz = b'ZM' + self.release[2:]
        small = self.release[:102399]
        other = self.release[:-1] + bytes([self.release[-1] ^ 1])
        cases = [
            # what is wrong, version offered, digest (None: the release's), release answer, release fetched
            ('the same version', CURRENT, None, None, False),
            ('a lower minor, a higher patch', f'{MAJOR}.{MINOR - 1}.{PATCH + 5}', None, None, False),
            ('two numbers, the same major and minor', f'{MAJOR}.{MINOR}', None, None, False),
            ('four numbers, the first three the same', f'{CURRENT}.9', None, None, False),
            ('one number', f'{MAJOR + 1}', None, None, False),
            ('not a version', 'latest', None, None, False),
            ('no version document', None, None, None, False),
            ('a digest of other bytes', NEXT, sha256(other), None, True),
            ('a digest of 63 digits', NEXT, self.digest[:63], None, False),
            ('a digest of 65 digits', NEXT, self.digest + '0', None, False),
            ('no "MZ" at the start', NEXT, sha256(not_mz), Reply(body=not_mz), True),
            ('one byte below 100 KiB', NEXT, sha256(small), Reply(body=small), True),
            ('the release cut mid-way', NEXT, None, Reply(body=self.release, send=cut, end='reset'), True),
            ('a Content-Length above what is sent', NEXT, None, Reply(body=self.release, length=len(self.release) + 4096),
             True),
            ('the release missing', NEXT, None, https_server.NOT_FOUND, True),
            # A file that is still the running version inside, offered as the
            # next: installed, it would find the same offer at its own start,
            # again and again. Refused, nothing restarts: the one run asks
            # for the document once.
            ('a release that is the running version inside', NEXT, sha256(self.original),
             Reply(body=self.original), True),
        ]
        for name, version, digest, release, fetched in cases:
            with self.subTest(name):
                self.restore()
                self.offer(version, digest, release)
                self.run_without_update(*ARGUMENTS)
                self.assert_untouched()
                self.assertFalse(os.path.exists(self.new))
                expected = [production.MANIFEST_PATH] + [production.RELEASE_PATH] * fetched
                self.assertEqual(self.asked_for(), expected)

    def test_a_document_sent_a_byte_a_second_holds_the_start_only_so_long(self):
        self.offer()
        document = json.dumps({'version': NEXT, 'sha256': self.digest}).encode()
        self.servers.routes[production.COMMUNITY][production.MANIFEST_PATH] = Reply(body=document, pace=1.0)
        self.run_without_update()
        self.assert_untouched()
        self.assertEqual(self.asked_for(), [production.MANIFEST_PATH])

    def test_a_program_folder_that_cannot_take_the_release(self):
        folder = self.prefix.unix_path(harness.APP_DIR)

        def read_only():
            # Root writes through file modes: a read-only mount of the
            # folder, in this test's own mount namespace.
            subprocess.run(['mount', '--bind', folder, folder], check=True)
            subprocess.run(['mount', '-o', 'remount,bind,ro', folder, folder], check=True)
            return lambda: subprocess.run(['umount', '-l', folder], check=True)

        def folder_at(path):
            def make():
                os.mkdir(path)
                open(os.path.join(path, 'kept'), 'w').close()
                return lambda: None
            return make

        def held_new_copy():
            with open(self.new, 'wb') as file:
                file.write(b'held')
            stop = self.prefix.unix_path('C:\\hold-stop')
            if os.path.exists(stop):
                os.remove(stop)
            holder = subprocess.Popen([harness.WINE, harness.PROBE, 'hold-file', harness.PROGRAM + '.new',
                                       'C:\\hold-stop'], env=self.prefix.env, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
            self.assertIn('"held":true', holder.stdout.readline())

            def release():
                open(stop, 'w').close()
                holder.communicate(timeout=20)
            return release

        cases = [
            # what stands in the way, how to set it up, what the folder holds afterwards besides the program
            ('a read-only folder', read_only, (False, False)),
            ('a folder where the new copy goes', folder_at(self.new), (False, True)),
            ('a new copy another program holds open', held_new_copy, (False, True)),
            ('a folder where the old copy goes', folder_at(self.old), (True, False)),
        ]
        for name, prepare, (old_left, new_left) in cases:
            with self.subTest(name):
                self.restore()
                self.offer()
                undo = prepare()
                try:
                    self.run_without_update()
                finally:
                    undo()
                self.assertTrue(read(self.exe) == self.original, 'the program file changed')
                self.assertEqual((os.path.exists(self.old), os.path.exists(self.new)), (old_left, new_left))
                self.assertEqual(self.asked_for(), [production.MANIFEST_PATH, production.RELEASE_PATH])

    def test_a_program_deeper_than_260_characters_updates_in_place(self):
        program = self.prefix.deep_program_copy()
        exe = self.prefix.unix_path(program)
        self.offer()
        taken = subprocess.run([harness.WINE, program], env=self.prefix.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(taken.returncode, 0)  # taken over, before any window
        self.assertTrue(read(exe) == self.release, 'the release is not in place')
        self.assertTrue(read(exe + '.old') == self.original, 'the old copy is not the program')
        self.assertFalse(os.path.exists(exe + '.new'))
        # Wine's CreateProcessW mangles a program name longer than MAX_PATH,
        # so the release's own start fails here (the update stands, as when
        # that start fails anywhere): the player's next start runs it, and it
        # removes the old copy.
        self.offer(NEXT)
        overlay = harness.Overlay(self.prefix, program=program)
        try:
            page = overlay.wait_for_call('Navigate')[0]['uri']
            self.assertEqual(production.hello(overlay, page)['version'], NEXT)
            overlay.post(page, {'type': 'shell/quit'})
            self.assertEqual(overlay.wait_exit(), 0)
        finally:
            overlay.close()
        self.assertFalse(os.path.exists(exe + '.old'))

    def test_a_read_only_old_copy_is_removed_at_the_next_start(self):
        # What an update leaves of a read-only program: Wine gives a file
        # without write permission the read-only attribute.
        with open(self.old, 'wb') as file:
            file.write(b'left by an earlier update')
        os.chmod(self.old, 0o444)
        self.offer(CURRENT)
        self.run_without_update()
        self.assertFalse(os.path.exists(self.old))

    def test_an_accepted_override_skips_the_check(self):
        self.offer()
        with open(self.old, 'wb') as file:
            file.write(b'left by an earlier update')
        self.run_without_update('--url=' + OVERRIDE_PAGE, page=OVERRIDE_PAGE)
        self.assertTrue(read(self.exe) == self.original)
        self.assertEqual(read(self.old), b'left by an earlier update')  # not even the leftover is touched
        self.assertEqual(self.asked_for(), [])


class SignedUpdateTest(UpdateRun):
    """The running version built with a publisher's key (made for this build
    tree): only documents that key signed, as tools/publish-release signs
    them, are installed."""
    program = 'OVERLAY_SMOKE_SIGNED_PROGRAM'

    def published(self, key='OVERLAY_SMOKE_SIGNING_KEY', public='OVERLAY_SMOKE_PUBLIC_KEY'):
        """The document the publisher writes for the next release."""
        output = self.prefix.unix_path('C:\\published.json')
        env = dict(os.environ, OVERLAY_UPDATE_SIGNING_KEY=harness.config(key))
        subprocess.run([sys.executable, PUBLISH, harness.config('OVERLAY_SMOKE_NEXT_RELEASE'), '--version', NEXT,
                        '--public-key', harness.config(public), '--output', output], env=env, check=True,
                       capture_output=True)
        with open(output, encoding='utf-8') as file:
            return json.load(file)

    def offer_document(self, document):
        routes = self.servers.routes[production.COMMUNITY]
        routes.clear()
        routes[production.MANIFEST_PATH] = https_server.json_reply(json.dumps(document))
        routes[production.RELEASE_PATH] = Reply(body=self.release)
        del self.servers.requests[:]

    def test_a_release_the_publisher_signed_is_installed(self):
        self.offer_document(self.published())
        self.assert_release_installed()

    def test_a_document_the_publisher_did_not_sign_leaves_the_program_as_it_was(self):
        signed = self.published()
        other = self.release[:-1] + bytes([self.release[-1] ^ 1])
        with open(harness.config('OVERLAY_SMOKE_SIGNING_KEY'), 'rb') as file:
            key = update_signing.load_key(file.read())

        def changed(**members):
            # A signature changed is changed in the list too, where the
            # program finds it as well.
            if 'signature' in members:
                members['signatures'] = None if members['signature'] is None else [members['signature']]
            document = dict(signed, **members)
            return {name: value for name, value in document.items() if value is not None}

        cases = [
            ('signed by another key', self.published('OVERLAY_SMOKE_OTHER_SIGNING_KEY',
                                                     'OVERLAY_SMOKE_OTHER_PUBLIC_KEY')),
            ('a changed version', changed(version=f'{MAJOR}.{MINOR}.{PATCH + 2}')),
            ('a changed digest', changed(sha256=sha256(other))),
            ('the signature of another document',
             changed(signature=update_signing.sign(key, NEXT + '\n' + sha256(other)))),
            ('no signature', changed(signature=None)),
            ('a signature cut by a digit', changed(signature=signed['signature'][:-1])),
        ]
        for name, document in cases:
            with self.subTest(name):
                self.restore()
                self.offer_document(document)
                self.run_without_update()
                self.assert_untouched()
                self.assertFalse(os.path.exists(self.new))
                self.assertEqual(self.asked_for(), [production.MANIFEST_PATH])

    def test_a_key_constant_of_the_wrong_length_refuses_every_document(self):
        # The build refuses such a key; a program that carries one all the
        # same (here: the built one with a digit cut off) installs nothing.
        public = harness.config('OVERLAY_SMOKE_PUBLIC_KEY').encode()
        self.assertEqual(self.original.count(public), 1)
        cut = self.original.replace(public, public[:-1] + b'\0')
        try:
            put(self.exe, cut)
            self.offer_document(self.published())
            self.run_without_update()
            self.assertTrue(read(self.exe) == cut, 'the program file changed')
            self.assertFalse(os.path.exists(self.old) or os.path.exists(self.new))
            self.assertEqual(self.asked_for(), [production.MANIFEST_PATH])
        finally:
            put(self.exe, self.original)


class KeyRotationTest(UpdateRun):
    """The update keys change over three releases, each a build of this tree
    and each document written by tools/publish-release: the running version
    trusts key A; the next trusts A and B and is signed by both; the one after
    trusts B alone and is still signed by both, for the players who skipped
    the one between; the last is signed by B alone."""
    program = 'OVERLAY_SMOKE_SIGNED_PROGRAM'  # the running version, trusting A
    A, B = 'OVERLAY_SMOKE_SIGNING_KEY', 'OVERLAY_SMOKE_OTHER_SIGNING_KEY'
    PUBLIC = {A: 'OVERLAY_SMOKE_PUBLIC_KEY', B: 'OVERLAY_SMOKE_OTHER_PUBLIC_KEY'}
    # step: the keys the release trusts, the keys its document is signed with
    STEPS = {1: ((A, B), (A, B)), 2: ((B,), (A, B)), 3: ((B,), (B,))}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.releases = {step: read(harness.config(f'OVERLAY_SMOKE_ROTATION_RELEASE_{step}')) for step in cls.STEPS}
        cls.documents = {step: cls.published(step) for step in cls.STEPS}

    @classmethod
    def published(cls, step):
        trusted, signers = cls.STEPS[step]
        path = harness.config(f'OVERLAY_SMOKE_ROTATION_RELEASE_{step}')
        output = cls.prefix.unix_path(f'C:\\rotation-{step}.json')
        env = dict(os.environ, OVERLAY_UPDATE_SIGNING_KEYS=' '.join(harness.config(key) for key in signers))
        env.pop('OVERLAY_UPDATE_SIGNING_KEY', None)
        subprocess.run([sys.executable, PUBLISH, path, '--version', cls.version(step), '--output', output,
                        '--public-key', ' '.join(harness.config(cls.PUBLIC[key]) for key in trusted)],
                       env=env, check=True, capture_output=True)
        with open(output, encoding='utf-8') as file:
            document = json.load(file)
        assert len(document['signatures']) == len(signers)
        return document

    @staticmethod
    def version(step):
        return f'{MAJOR}.{MINOR}.{PATCH + step}'

    def offer_step(self, step):
        routes = self.servers.routes[production.COMMUNITY]
        routes.clear()
        routes[production.MANIFEST_PATH] = https_server.json_reply(json.dumps(self.documents[step]))
        routes[production.RELEASE_PATH] = Reply(body=self.releases[step])
        del self.servers.requests[:]

    def assert_taken(self, step):
        """A start that installs the offered release, which then runs."""
        overlay = harness.Overlay(self.prefix)
        try:
            self.assertEqual(overlay.wait_exit(), 0)
            overlay.wait_for_call('Navigate')
            self.assertEqual(production.hello(overlay, production.COMMUNITY_PAGE)['version'], self.version(step))
            self.assertTrue(read(self.exe) == self.releases[step], 'the release is not at the program path')
            self.assertEqual(self.asked_for()[:2], [production.MANIFEST_PATH, production.RELEASE_PATH])
        finally:
            # The release is no child of this test's: end the prefix's processes.
            subprocess.run([harness.WINESERVER, '-k'], env=self.prefix.env)
            subprocess.run([harness.WINESERVER, '-w'], env=self.prefix.env)
            overlay.close()

    def test_players_on_every_release_of_the_rotation_keep_updating(self):
        # The running version takes either later release trusting its key;
        # each of them then takes the release signed by the new key alone.
        for first in (1, 2):
            with self.subTest(f'{CURRENT} -> {self.version(first)} -> {self.version(3)}'):
                self.restore()
                self.offer_step(first)
                self.assert_taken(first)
                self.offer_step(3)
                self.assert_taken(3)

    def test_a_player_who_skipped_the_rotation_refuses_the_new_key_alone(self):
        self.offer_step(3)
        self.run_without_update()
        self.assert_untouched()
        self.assertFalse(os.path.exists(self.new))
        self.assertEqual(self.asked_for(), [production.MANIFEST_PATH])


class RealServerUpdateTest(UpdateRun):
    """The update end to end with Debian's nginx as the community server
    (keep-alive, HTTP/2 offered, the document chunked, the release a static
    file), as a community deploys it; the directory refuses, so the
    community site is the server."""

    @classmethod
    def start_servers(cls):
        cls.nginx = nginx_server.Nginx(harness.certificates(), [production.COMMUNITY])
        cls.addClassCleanup(cls.nginx.close)

    def publish(self, document):
        self.nginx.put(production.MANIFEST_PATH, json.dumps(document).encode())
        self.nginx.put(production.RELEASE_PATH, self.release)
        self.nginx.clear_requests()

    def asked_for(self):
        return [path for address, path in self.nginx.requests() if address == production.COMMUNITY]

    def test_the_server_is_set_up_as_a_community_runs_it(self):
        self.publish({'version': NEXT, 'sha256': self.digest})
        protocol, head = self.nginx.answer(production.COMMUNITY, production.MANIFEST_PATH)
        self.assertIn('Transfer-Encoding: chunked', head)
        self.assertIn('Connection: keep-alive', head)
        self.assertEqual(self.nginx.answer(production.COMMUNITY, production.RELEASE_PATH, ('h2', 'http/1.1'))[0],
                         'h2')

    def test_a_newer_release_replaces_the_program(self):
        self.publish({'version': NEXT, 'sha256': self.digest})
        self.assert_release_installed()

    def test_a_refused_offer_leaves_the_program_as_it_was(self):
        other = self.release[:-1] + bytes([self.release[-1] ^ 1])
        cases = [
            ('a digest of other bytes', {'version': NEXT, 'sha256': sha256(other)}, True),
            ('the same version', {'version': CURRENT, 'sha256': self.digest}, False),
        ]
        for name, document, fetched in cases:
            with self.subTest(name):
                self.restore()
                self.publish(document)
                self.run_without_update()
                self.assert_untouched()
                self.assertEqual(self.asked_for(), [production.MANIFEST_PATH] + [production.RELEASE_PATH] * fetched)


if __name__ == '__main__':
    unittest.main()

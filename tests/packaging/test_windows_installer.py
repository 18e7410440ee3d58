"""The Windows installer and zip of dist/, under Wine: a silent install, what
it leaves, the installed program answering a page, the uninstall, and both
meeting a running overlay.

Run by tools/test-release.sh in a network namespace of its own (the release
names the deployment's hosts, which must not be looked up from a test)."""
import ctypes
import hashlib
import os
import select
import subprocess
import sys
import tempfile
import threading
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'win'))
import harness  # noqa: E402
import records  # noqa: E402 (tests/common, which harness puts on the path)
import release_files  # noqa: E402
from release_files import APP_NAME, INSTALLER, ROOT, SHOWN_NAME, TEST_RELEASE, VERSION, ZIP  # noqa: E402

RELEASE = release_files.dist(release_files.PROGRAM)
INSTALL_DIR = 'C:\\users\\player\\AppData\\Local\\Programs\\' + APP_NAME
PROGRAM = INSTALL_DIR + '\\Quarrystone-VoiceOverlay.exe'
SHIPPED = ['LICENSE.txt', 'Quarrystone-VoiceOverlay.exe', 'WebView2Loader.dll', 'steam_api64.dll']
UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HarrowmarkVoiceOverlay'
RUN_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run'
RUNTIME_KEY = 'HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
PAGE_URL = 'http://127.0.0.1:8123/overlay/'


def digest(path):
    with open(path, 'rb') as file:
        return hashlib.sha256(file.read()).hexdigest()


class PrefixWithInstaller(harness.ProgramTest):
    """A prefix of its own with the installer in it, how to run it, and how
    to bring the prefix to what a case starts from (installed or not), from
    whatever the case before left."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.installer = cls.prefix.unix_path('C:\\' + INSTALLER)
        subprocess.run(['cp', release_files.dist(INSTALLER), cls.installer], check=True)

    def wine(self, *args):
        """Runs a program in the prefix; returns its exit code and output.
        The output goes through a file, not a pipe: the prefix's services,
        started by the first program, inherit it and outlive the program.
        An uninstaller goes on in a copy of itself in the temporary folder,
        so that is waited for too."""
        with tempfile.TemporaryFile(mode='w+') as output:
            code = subprocess.run([harness.WINE, *args], env=self.prefix.env, stdout=output,
                                  stderr=subprocess.DEVNULL, timeout=120).returncode
            output.seek(0)
            text = output.read()
        self.assertTrue(harness.wait_until(lambda: not self.temporary_programs(), 120))
        return code, text

    def temporary_programs(self):
        """The prefix's processes started from its temporary folder."""
        found = []
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                with open(f'/proc/{pid}/environ', 'rb') as file:
                    environment = file.read().split(b'\0')
                with open(f'/proc/{pid}/cmdline', 'rb') as file:
                    command = file.read().decode(errors='replace')
            except OSError:
                continue
            if ('WINEPREFIX=' + self.prefix.prefix).encode() in environment and '\\Temp\\' in command:
                found.append(command)
        return found

    def registry(self, key, value):
        """The value's data, or None when it is absent."""
        code, text = self.wine('reg', 'query', key, '/v', value)
        for line in text.splitlines():
            line = line.strip()
            if code == 0 and line.startswith(value + ' '):
                parts = line[len(value):].split(None, 1)  # the type, then the data
                if len(parts) == 2 and parts[0].startswith('REG_'):
                    return parts[1]
        return None

    def installed(self, *parts):
        return os.path.join(self.prefix.unix_path(INSTALL_DIR), *parts)

    def shortcut(self):
        return os.path.join(self.prefix.roaming('Microsoft', 'Windows', 'Start Menu', 'Programs'), APP_NAME + '.lnk')

    def install(self, *options):
        self.assertEqual(self.wine('C:\\' + INSTALLER, '/S', *options)[0], 0)

    def uninstall(self, *options):
        self.assertEqual(self.wine(INSTALL_DIR + '\\uninstall.exe', '/S', *options)[0], 0)

    def assert_nothing_installed(self):
        self.assertFalse(os.path.exists(self.installed()))
        self.assertFalse(os.path.exists(self.shortcut()))
        self.assertIsNone(self.registry(UNINSTALL_KEY, 'DisplayName'))
        self.assertIsNone(self.registry(RUN_KEY, APP_NAME))

    def allow_install(self):
        self.assertEqual(self.wine('reg', 'add', RUNTIME_KEY, '/v', 'pv', '/d', '120.0.2210.91', '/f')[0], 0)

    def remove_runtime(self):
        self.wine('reg', 'delete', RUNTIME_KEY, '/f')  # fails when there is none: that is fine
        self.assertIsNone(self.registry(RUNTIME_KEY, 'pv'))

    def ensure_installed(self):
        if not os.path.exists(self.installed('uninstall.exe')):
            self.allow_install()
            self.install()

    def ensure_nothing_installed(self):
        if os.path.exists(self.installed('uninstall.exe')):
            self.uninstall()
        self.assert_nothing_installed()

    def leave_settings(self):
        """A settings file, as a run of the program leaves one."""
        os.makedirs(self.prefix.roaming(records.SETTINGS_FOLDER), exist_ok=True)
        with open(records.settings_path(self.prefix.roaming()), 'w', encoding='utf-8') as file:
            file.write('opacity=80\n')
        return self.prefix.settings_text()


class InstallerTest(PrefixWithInstaller):
    """The install refused without the runtime, the install, the installed
    program run, and the uninstall: each case from the state it needs."""

    def test_without_the_web_view_runtime_installs_nothing(self):
        self.ensure_nothing_installed()
        self.remove_runtime()
        self.assertEqual(self.wine('C:\\' + INSTALLER, '/S')[0], 2)
        self.assert_nothing_installed()

    def test_installs_for_the_user_with_shortcut_and_uninstall_entry(self):
        self.ensure_nothing_installed()
        self.allow_install()
        self.install()
        self.assertEqual(sorted(os.listdir(self.installed())), sorted(SHIPPED + ['uninstall.exe']))
        self.assertEqual(digest(self.installed('Quarrystone-VoiceOverlay.exe')),
                         digest(RELEASE))
        self.assertTrue(os.path.isfile(self.shortcut()))
        # The uninstaller the installer writes carries its signature.
        signature = subprocess.run(['osslsigncode', 'verify', '-CAfile', os.environ['OVERLAY_SIGNING_CA'],
                                    '-in', self.installed('uninstall.exe')], capture_output=True, text=True)
        self.assertEqual(signature.returncode, 0, signature.stdout + signature.stderr)
        expected = {
            'DisplayName': SHOWN_NAME,
            'DisplayVersion': VERSION,
            'Publisher': 'Quarrystone',
            'InstallLocation': INSTALL_DIR,
            'UninstallString': f'"{INSTALL_DIR}\\uninstall.exe"',
            'QuietUninstallString': f'"{INSTALL_DIR}\\uninstall.exe" /S',
        }
        self.assertEqual({name: self.registry(UNINSTALL_KEY, name) for name in expected}, expected)
        # Starting with Windows is the player's choice, off unless made.
        self.assertIsNone(self.registry(RUN_KEY, APP_NAME))

    def test_the_installed_program_answers_the_page(self):
        self.ensure_installed()
        overlay = self.start('--url=' + PAGE_URL, program=PROGRAM)
        overlay.wait_for(lambda line: line.get('raised') == 'NavigationStarting')
        # A test build says so where the player sees its name.
        self.assertEqual(self.prefix.window()['title'], SHOWN_NAME)
        _, during = overlay.post(PAGE_URL, {'type': 'shell/ready-query'})
        posted = [line['json'] for line in during if line.get('call') == 'PostWebMessageAsJson']
        self.assertEqual(len(posted), 1)
        self.assertTrue(posted[0].startswith(f'{{"type":"shell/hello","version":"{VERSION}"'), posted[0])
        overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(overlay.wait_exit(), 0)
        self.assertIsNotNone(self.prefix.settings_text())

    def test_a_silent_uninstall_keeps_only_the_settings(self):
        self.ensure_installed()
        settings = self.leave_settings()
        # What a self-update leaves beside the program goes too.
        with open(self.installed('Quarrystone-VoiceOverlay.exe.old'), 'wb') as file:
            file.write(b'MZ the previous release')
        self.uninstall()
        self.assert_nothing_installed()
        self.assertEqual(self.prefix.settings_text(), settings)

    def test_start_with_windows_when_chosen_and_settings_removed_when_asked(self):
        self.ensure_nothing_installed()
        self.allow_install()
        self.leave_settings()
        self.install('/STARTWITHWINDOWS')
        self.assertEqual(self.registry(RUN_KEY, APP_NAME), f'"{PROGRAM}"')
        self.uninstall('/REMOVESETTINGS')
        self.assert_nothing_installed()
        self.assertFalse(os.path.exists(self.prefix.roaming('Quarrystone')))


class FolderWatch:
    """Whether a running program's run had ended before anything in a folder
    changed: the folder's changes (inotify) and the program's final save as
    they come, in order. The final save is the end that counts: the program
    releases its single-instance mutex only after it, and the process's own
    end is no order to go by under Wine, where the launcher's process may
    outlive the program's handle, which the installer waits on."""

    CHANGES = 0x2 | 0x4 | 0x8 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400  # modify, attrib, write, moves, create, delete

    def __init__(self, folder, settings):
        """settings: the program's settings file, removed here, so that only
        the final save makes it again."""
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.settings = settings
        os.remove(settings)
        self.changes = self.watch(folder)
        self.saves = self.watch(os.path.dirname(settings))
        self.events = []

    def watch(self, folder):
        fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if fd < 0 or self.libc.inotify_add_watch(fd, folder.encode(), self.CHANGES) < 0:
            raise OSError(ctypes.get_errno(), 'inotify on ' + folder)
        return fd

    @staticmethod
    def drain(fd):
        try:
            while os.read(fd, 65536):
                pass
        except BlockingIOError:
            pass

    def during(self, action):
        """Runs action in a thread; returns its result and the events seen
        meanwhile ('saved', 'changed'). A save and a change seen in one wake
        count the save first: the checks below fail only on a change seen
        before the final save."""
        result = []
        worker = threading.Thread(target=lambda: result.append(action()))
        worker.start()
        saved = False
        while worker.is_alive():
            ready, _, _ = select.select([self.changes, self.saves], [], [], 0.05)
            if self.saves in ready:
                self.drain(self.saves)
                if not saved and os.path.exists(self.settings):  # written whole, then renamed into place
                    saved = True
                    self.events.append('saved')
            if self.changes in ready:
                self.drain(self.changes)
                self.events.append('changed')
        worker.join()
        os.close(self.changes)
        os.close(self.saves)
        return result[0], [event for i, event in enumerate(self.events) if i == 0 or event != self.events[i - 1]]


class RunningOverlayTest(PrefixWithInstaller):
    """The installer and the uninstaller meet the installed program running:
    it is asked to end and has ended, its last change saved, before any of
    its files is touched; one that won't end stops them, with nothing
    changed. (Wine lets a running executable be replaced, which real Windows
    refuses: the order is what shows it.)"""

    def setUp(self):
        super().setUp()
        self.ensure_installed()

    def start_overlay_with_a_change(self, opacity):
        """The installed program, with a choice the page has just made."""
        overlay = self.start('--url=' + PAGE_URL, program=PROGRAM)
        overlay.wait_for(lambda line: line.get('raised') == 'NavigationStarting')
        overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': opacity / 100})
        return overlay

    def assert_ended_first(self, overlay, run, opacity):
        settings = records.settings_path(self.prefix.roaming())
        harness.wait_until(lambda: 'opacity=%d\n' % opacity in (self.prefix.settings_text() or ''), 30,
                           'the change in the settings file')
        code, events = FolderWatch(self.installed(), settings).during(run)
        self.assertEqual(code, 0)
        self.assertEqual(overlay.wait_exit(), 0)
        self.assertEqual(events[0], 'saved', events)
        self.assertIn('opacity=%d\n' % opacity, self.prefix.settings_text())

    def test_the_installer_ends_the_running_overlay_first(self):
        overlay = self.start_overlay_with_a_change(55)
        self.assert_ended_first(overlay, lambda: self.wine('C:\\' + INSTALLER, '/S')[0], 55)
        self.assertEqual(digest(self.installed('Quarrystone-VoiceOverlay.exe')),
                         digest(RELEASE))

    def test_an_overlay_that_wont_end_stops_them_with_nothing_changed(self):
        cases = [
            # what won't end, which program meets it
            ('window', 'installer'),  # a window of the overlay's class that ignores the request
            ('mutex', 'installer'),   # a process holding the single-instance mutex
            ('window', 'uninstaller'),
        ]
        for holder, program in cases:
            with self.subTest(holder=holder, program=program):
                # Marks that a write of the installer's would overwrite.
                self.assertEqual(self.wine('reg', 'add', UNINSTALL_KEY, '/v', 'DisplayVersion', '/d', 'marker',
                                           '/f')[0], 0)
                before = self.folder_state()
                stop = self.prefix.unix_path('C:\\hold-stop')
                if os.path.exists(stop):
                    os.remove(stop)
                probe = subprocess.Popen([harness.WINE, harness.PROBE, 'hold-instance', holder, 'C:\\hold-stop'],
                                         env=self.prefix.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
                try:
                    self.assertIn('"held":true', probe.stdout.readline())
                    if program == 'installer':
                        code = self.wine('C:\\' + INSTALLER, '/S')[0]
                    else:
                        code = self.uninstall_in_place()
                finally:
                    open(stop, 'w').close()
                    answer = probe.communicate(timeout=30)[0]
                self.assertEqual(code, 3)
                self.assertEqual(self.folder_state(), before)
                self.assertTrue(os.path.isfile(self.shortcut()))
                self.assertEqual(self.registry(UNINSTALL_KEY, 'DisplayVersion'), 'marker')
                if holder == 'window':
                    self.assertNotIn('"endRunRequests":0', answer)
                    self.assertIn('"endRunRequests":', answer)
        self.assertEqual(self.wine('reg', 'add', UNINSTALL_KEY, '/v', 'DisplayVersion', '/d', VERSION, '/f')[0], 0)

    def test_the_uninstaller_ends_the_running_overlay_first(self):
        overlay = self.start_overlay_with_a_change(65)
        self.assert_ended_first(overlay, lambda: self.wine(INSTALL_DIR + '\\uninstall.exe', '/S')[0], 65)
        self.assert_nothing_installed()

    def uninstall_in_place(self):
        """Runs the uninstaller where it lies, not from a copy of itself, so
        that its own exit code comes back: "_?=" takes the rest of the command
        line unquoted, which a batch file passes on as written."""
        script = 'C:\\uninstall-in-place.cmd'
        with open(self.prefix.unix_path(script), 'w') as file:
            file.write(f'"{INSTALL_DIR}\\uninstall.exe" /S _?={INSTALL_DIR}\r\nexit /b %errorlevel%\r\n')
        return self.wine('cmd', '/c', script)[0]

    def folder_state(self):
        """Each installed file's size, modification and change time: the installer gives its
        files the release's time, so only the change time shows a file written again."""
        state = {}
        for name in sorted(os.listdir(self.installed())):
            info = os.stat(self.installed(name))
            state[name] = (info.st_size, info.st_mtime_ns, info.st_ctime_ns)
        return state
def objdump(option, data):
    with tempfile.NamedTemporaryFile(suffix='.dll') as file:
        file.write(data)
        file.flush()
        return subprocess.run(['x86_64-w64-mingw32-objdump', option, file.name], capture_output=True, text=True,
                              check=True).stdout


class ZipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with zipfile.ZipFile(release_files.dist(ZIP)) as archive:
            cls.files = {name[len(APP_NAME) + 1:]: archive.read(name)
                         for name in archive.namelist() if not name.endswith('/')}

    def test_holds_the_installed_files_in_one_folder(self):
        self.assertEqual(sorted(self.files), sorted(SHIPPED))
        self.assertEqual(hashlib.sha256(self.files['Quarrystone-VoiceOverlay.exe']).hexdigest(), digest(RELEASE))

    def test_binaries_are_stripped_and_name_no_build_folder(self):
        for name in ('Quarrystone-VoiceOverlay.exe', 'WebView2Loader.dll', 'steam_api64.dll'):
            with self.subTest(name):
                data = self.files[name]
                for text in (ROOT, ROOT.replace('/', '\\'), 'build/windows-release'):
                    for encoded in (text.encode(), text.encode('utf-16-le')):
                        self.assertFalse(encoded in data, f'{name} names {text}')
                self.assertNotIn('.debug_', objdump('-h', data))

    def test_ships_our_stand_ins_only_in_a_test_release(self):
        for name in ('WebView2Loader.dll', 'steam_api64.dll'):
            with self.subTest(name):
                self.assertEqual('OverlayTestStandIn' in objdump('-p', self.files[name]), TEST_RELEASE)


if __name__ == '__main__':
    unittest.main()

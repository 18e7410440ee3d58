"""Runs the Windows program under Wine for the smoke tests.

One template prefix per test run (`harness.py make-template DIR`), copied
per test group; each group has its own Xvfb and wineserver. The program is
started beside the stand-in runtime (as WebView2Loader.dll), which connects
back to the driver over loopback TCP and reports every call as a JSON line.
"""
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
import records  # noqa: E402
from waiting import describe, timed_out, wait_until, wait_until_still  # noqa: E402,F401 (for the tests)
from xdisplay import start_xvfb  # noqa: E402
import https_server  # noqa: E402

WINE = '/usr/lib/wine/wine64'
WINESERVER = '/usr/lib/wine/wineserver'
USER = 'player'
APP_DIR = 'C:\\overlay'
PROGRAM = APP_DIR + '\\harrowmark-voice-overlay.exe'
# Wine's start and the program's own up to its web view, on a busy machine of
# two cores: an upper bound, never a measured time.
START_WAIT = 120
PROBE = APP_DIR + '\\overlay_probe.exe'
OPENED_LOG = APP_DIR + '\\opened.txt'
STEAM_LOG = APP_DIR + '\\steam.txt'
WINDOW_CLASS = 'QuarrystoneVoiceOverlay'
# The page of a development run (--url=), and the community server's page,
# which a run without --url= opens when discovery names no other host.
OVERRIDE_PAGE = 'http://127.0.0.1:8123/overlay/'
COMMUNITY_PAGE = 'https://127.0.0.3/overlay/'
# The test build's directory, community server and Steam root; the template's
# certificate names them (and the host a directory answer may name).
SERVER_ADDRESSES = ['127.0.0.2', '127.0.0.3', '127.0.0.4', '127.0.0.5']


def config(name):
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f'{name} is not set (ctest sets it)')
    return value


def wine_env(prefix, home, display=None):
    env = {k: v for k, v in os.environ.items() if 'proxy' not in k.lower()}
    env.update(WINEPREFIX=prefix, HOME=home, USER=USER, WINEDEBUG='-all',
               # No address may reach a real browser: http and https go to the
               # probe (make_template), and the system's own browser is off.
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winebrowser.exe=d')
    if display is not None:
        env['DISPLAY'] = display
    else:
        env.pop('DISPLAY', None)
    return env


def make_template(directory):
    """A fresh prefix in which every http and https address handed to the
    default browser goes to the probe, which only writes it down."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(os.path.join(directory, 'home'))
    prefix = os.path.join(directory, 'prefix')
    env = wine_env(prefix, os.path.join(directory, 'home'))
    subprocess.run([WINE, 'wineboot', '--init'], env=env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    command = f'"{PROBE}" open-url "{OPENED_LOG}" "%1"'
    for scheme in ('http', 'https'):
        subprocess.run([WINE, 'reg', 'add', f'HKLM\\Software\\Classes\\{scheme}\\shell\\open\\command',
                        '/ve', '/d', command, '/f'], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    trust = os.environ.get('OVERLAY_SMOKE_TRUST')
    if trust:
        # The run's test authority, trusted in this prefix (and its copies) only.
        certs = os.path.join(directory, 'certs')
        https_server.make_certificates(certs, SERVER_ADDRESSES)
        subprocess.run([WINE, trust, 'Z:' + os.path.join(certs, 'ca.der').replace('/', '\\')], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINESERVER, '-w'], env=env, check=True)


def certificates():
    """The folder of the certificates the template's prefixes trust."""
    return os.path.join(config('OVERLAY_SMOKE_TEMPLATE'), 'certs')


class Prefix:
    """A copy of the template with the program's folder, and an X server."""

    def __init__(self, with_steam=False):
        template = config('OVERLAY_SMOKE_TEMPLATE')
        self.root = tempfile.mkdtemp(prefix='overlay-smoke-', dir=os.environ.get('OVERLAY_WINE_HOME'))
        self.prefix = os.path.join(self.root, 'prefix')
        self.home = os.path.join(self.root, 'home')
        subprocess.run(['cp', '-a', os.path.join(template, 'prefix'), self.prefix], check=True)
        os.makedirs(self.home)
        app = self.unix_path(APP_DIR)
        os.makedirs(app)
        shutil.copy(config('OVERLAY_SMOKE_PROGRAM'), os.path.join(app, 'harrowmark-voice-overlay.exe'))
        shutil.copy(config('OVERLAY_SMOKE_RUNTIME'), os.path.join(app, 'WebView2Loader.dll'))
        shutil.copy(config('OVERLAY_SMOKE_PROBE'), os.path.join(app, 'overlay_probe.exe'))
        if with_steam:
            shutil.copy(config('OVERLAY_SMOKE_STEAM'), os.path.join(app, 'steam_api64.dll'))
        self.xvfb, self.display = start_xvfb('1280x1024x24')
        self.env = wine_env(self.prefix, self.home, self.display)

    def unix_path(self, windows_path):
        assert windows_path[:3].upper() == 'C:\\'
        return os.path.join(self.prefix, 'drive_c', *windows_path[3:].split('\\'))

    def deep_program_copy(self):
        """The program and the stand-in runtime in a folder so deep that the
        program's path is longer than MAX_PATH (260); returns that path."""
        folder = 'C:\\' + '\\'.join('a-program-folder-deeper-than-the-old-path-limit-%d' % i for i in range(5))
        program = folder + '\\harrowmark-voice-overlay.exe'
        assert len(program) > 260
        os.makedirs(self.unix_path(folder), exist_ok=True)
        shutil.copy(config('OVERLAY_SMOKE_PROGRAM'), self.unix_path(program))
        shutil.copy(config('OVERLAY_SMOKE_RUNTIME'), self.unix_path(folder + '\\WebView2Loader.dll'))
        return program

    def roaming(self, *parts):
        return os.path.join(self.prefix, 'drive_c', 'users', USER, 'AppData', 'Roaming', *parts)

    def settings_text(self):
        return records.settings_text(self.roaming())

    def opened_urls(self):
        return records.opened_urls(self.unix_path(OPENED_LOG))

    def steam_log(self):
        return (records.read_text(self.unix_path(STEAM_LOG)) or '').splitlines()

    def run(self, *args, env=None, timeout=60):
        return subprocess.run([WINE, *args], env={**self.env, **(env or {})}, capture_output=True,
                              timeout=timeout, text=True)

    def window(self):
        """The overlay window as the probe sees it from inside the prefix.
        Wine now and then hangs a short-lived process of a young prefix
        before it runs any of its code; the look changes nothing, so a hung
        one is ended and the look taken again."""
        for attempt in range(3):
            try:
                return json.loads(self.run(PROBE, 'window', timeout=30).stdout.strip().splitlines()[-1])
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise

    def dismiss_message_box(self, timeout=30):
        """Waits for the program's message box, presses OK and returns what it said."""
        def read():
            box = json.loads(self.run(PROBE, 'dismiss').stdout.strip().splitlines()[-1])
            return box if box['found'] else None
        return wait_until(read, timeout)

    def close(self):
        subprocess.run([WINESERVER, '-k'], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.xvfb.terminate()
        self.xvfb.wait(10)
        shutil.rmtree(self.root, ignore_errors=True)


class Overlay:
    """One run of the program, with the stand-in runtime's reports."""

    def __init__(self, prefix, *args, env=None, cwd=None, program=PROGRAM):
        self.listener = socket.create_server(('127.0.0.1', 0))
        port = self.listener.getsockname()[1]
        self.lines = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(
            [WINE, program, *args],
            env={**prefix.env, 'STANDIN_WEBVIEW2_PORT': str(port), **(env or {})},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
        self.link = self._accept_runtime(START_WAIT)
        self.link.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def _accept_runtime(self, seconds):
        """The program's connection to the stand-in runtime. The program that
        was started may end first and still connect through another (an
        update starts the new release), so only the time ends the wait; it
        then says whether the first one had ended, and with what code."""
        self.listener.settimeout(seconds)
        try:
            return self.listener.accept()[0]
        except socket.timeout:
            code = self.process.poll()
            ended = 'it had ended with %#x' % (code & 0xffffffff) if code is not None else 'it still ran'
            self.process.kill()
            raise AssertionError('the program opened no web view within %d s (%s)' % (seconds, ended)) from None

    def _read(self):
        pending = b''
        while True:
            chunk = self.link.recv(65536)
            if not chunk:
                self.lines.put(None)
                return
            pending += chunk
            while b'\n' in pending:
                line, pending = pending.split(b'\n', 1)
                self.lines.put(json.loads(line))

    def next_line(self, timeout):
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise EOFError('the stand-in runtime closed its connection')
        self.seen.append(line)
        return line

    def wait_for(self, predicate, timeout=30):
        """Reads reports until one matches; returns it and those before it."""
        before = []
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.next_line(max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise timed_out(timeout, 'a report matching ' + describe(predicate)) from None
            if predicate(line):
                return line, before
            before.append(line)

    def wait_for_call(self, name, timeout=30):
        return self.wait_for(lambda line: line.get('call') == name, timeout)

    def quiet(self, seconds=0.5):
        """The reports that arrive until none has come for a short while, or
        until the program has gone."""
        lines = []
        try:
            while True:
                lines.append(self.next_line(seconds))
        except (queue.Empty, EOFError):
            return lines

    def raise_event(self, event, **values):
        """Raises an event on the main thread; returns the answer (what the
        handlers did) and the calls the program made meanwhile."""
        self.link.sendall((json.dumps({'raise': event, **values}) + '\n').encode())
        return self.wait_for(lambda line: line.get('raised') == event and line.get('by') == 'driver'
                             or 'error' in line)

    def command(self, **values):
        """Any other command to the stand-in runtime; returns its answer."""
        self.link.sendall((json.dumps(values) + '\n').encode())
        return self.wait_for(lambda line: 'set' in line or 'error' in line)[0]

    def post(self, source, message):
        """A page message: the runtime hands the program its JSON text."""
        return self.raise_event('WebMessageReceived', source=source, json=json.dumps(message, separators=(',', ':')))

    def wait_exit(self, timeout=30):
        return self.process.wait(timeout)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self.link.close()
        self.listener.close()


def start_set_up(prefix, *args, env=None, cwd=None, page=None):
    """Starts the program and waits until its web view is set up and its
    first navigation has begun (on `page` when given); returns the run and
    the reports until then."""
    overlay = Overlay(prefix, *args, env=env, cwd=cwd)
    try:
        completed, before = overlay.wait_for(lambda line: line.get('completed') == 'controller')
        started, _ = overlay.wait_for(lambda line: line.get('raised') == 'NavigationStarting')
        if page is not None and started['uri'] != page:
            raise AssertionError('the program opened %r, not %r' % (started['uri'], page))
    except BaseException:
        overlay.close()
        raise
    return overlay, before + [completed, started]


def start_on_page(prefix, env=None, url=OVERRIDE_PAGE):
    """A development run: the program on a --url= page."""
    return start_set_up(prefix, '--url=' + url, env=env)


def start_production(prefix, env=None, cwd=None):
    """A run as a player starts it, without --url=: on the community page."""
    return start_set_up(prefix, env=env, cwd=cwd, page=COMMUNITY_PAGE)


class ProgramTest(unittest.TestCase):
    """The set-up every group shares: one prefix and display for the class
    (with the stand-in Steam library beside the program when `with_steam`);
    each case starts from nothing an earlier run left (no settings file, no
    address handed to the browser, no Steam calls) and starts the runs it
    needs, closed again at its end, so that no case depends on another or on
    the order they run in."""
    with_steam = False

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix(with_steam=cls.with_steam)
        cls.addClassCleanup(cls.prefix.close)  # also when the set-up fails

    def setUp(self):
        shutil.rmtree(self.prefix.roaming(records.SETTINGS_FOLDER), ignore_errors=True)
        for left in (OPENED_LOG, STEAM_LOG):
            if os.path.exists(self.prefix.unix_path(left)):
                os.remove(self.prefix.unix_path(left))

    def start(self, *args, env=None, cwd=None, program=PROGRAM):
        """A run of the program, closed at the end of the case."""
        overlay = Overlay(self.prefix, *args, env=env, cwd=cwd, program=program)
        self.addCleanup(overlay.close)
        return overlay

    def start_on_page(self, env=None, url=OVERRIDE_PAGE):
        overlay, startup = start_on_page(self.prefix, env=env, url=url)
        self.addCleanup(overlay.close)
        return overlay, startup

    def start_production(self, env=None, cwd=None):
        overlay, startup = start_production(self.prefix, env=env, cwd=cwd)
        self.addCleanup(overlay.close)
        return overlay, startup


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'make-template':
        make_template(sys.argv[2])
    else:
        sys.exit('usage: harness.py make-template DIR')

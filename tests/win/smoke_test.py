"""Smoke tests of the Windows program under Wine, with the stand-in runtime.

Each class is one test group: its own prefix (a copy of the template) and
X server, and a program run of its own for each case.
The test build names loopback addresses for the deployment hosts and nothing
listens there, so discovery falls back to the community site 127.0.0.3 at once.
"""
import os
import unittest

import harness

PAGE_URL = harness.OVERRIDE_PAGE
PAGE_ORIGIN = PAGE_URL[:-len('overlay/')]
SERVER_BASE_URL = 'https://127.0.0.3/'  # the fallback host: the directory 127.0.0.2 refuses
STEAM_ROOT = 'https://127.0.0.4/'
ELSEWHERE = 'https://elsewhere.example/'  # never fetched: handed to the probe as "browser"

VERSION = harness.config('OVERLAY_SMOKE_VERSION')
DEFAULT_HELLO = ('{"type":"shell/hello","version":"' + VERSION + '","mode":"ptt","alwaysOnTop":true,'
                 '"opacity":1.00,"pttBind":{"kind":"key","code":119,"name":"F8"}}')
NULL_TICKET = '{"type":"shell/steam-ticket","ticket":null}'

# What the program sets up once the controller arrives, in this order.
SETUP_CALLS = [
    ('add_ProcessFailed', {}),
    ('get_Settings', {}),
    ('put_AreDefaultContextMenusEnabled', {'value': False}),
    ('put_IsZoomControlEnabled', {'value': False}),
    ('put_IsStatusBarEnabled', {'value': False}),
    ('put_AreDevToolsEnabled', {'value': False}),
    ('put_DefaultBackgroundColor', {'a': 0, 'r': 0, 'g': 0, 'b': 0}),
    ('put_Bounds', {'left': 0, 'top': 0, 'right': 460, 'bottom': 210}),
    ('add_PermissionRequested', {}),
    ('add_NavigationStarting', {}),
    ('add_NewWindowRequested', {}),
    ('add_WebMessageReceived', {}),
    ('add_NavigationCompleted', {}),
    ('Navigate', {'uri': PAGE_URL}),
]


def calls(lines, name=None):
    found = [line for line in lines if 'call' in line]
    return [line for line in found if line['call'] == name] if name else found


# The shared start, under the name the groups know it by.
start_overlay = harness.start_on_page


class StartAndPageTest(harness.ProgramTest):
    """Start-up, the window, the page protocol, a second start and the end."""

    def setUp(self):
        super().setUp()
        self.overlay, self.startup = self.start_on_page()
        self.window_at_start = self.prefix.window()

    def test_creates_the_web_view_as_the_runtime_expects(self):
        created = calls(self.startup, 'CreateCoreWebView2EnvironmentWithOptions')[0]
        self.assertEqual(created['arguments'],
                         '--autoplay-policy=no-user-gesture-required --disable-features=AudioServiceOutOfProcess')
        self.assertEqual(created['targetVersion'], '131.0.2903.40')
        self.assertIsNone(created['browserFolder'])
        self.assertEqual(created['userDataFolder'], 'C:\\users\\player\\AppData\\Local\\Quarrystone\\OverlayWebView')
        self.assertEqual(created['apartment'], 'sta')
        self.assertEqual(created['laterOptionsQuery'], '0x80004002')  # E_NOINTERFACE
        self.assertTrue(calls(self.startup, 'CreateCoreWebView2Controller')[0]['parentIsWindow'])

        setup = [line for line in calls(self.startup) if line['call'] in dict(SETUP_CALLS)]
        self.assertEqual([line['call'] for line in setup], [name for name, _ in SETUP_CALLS])
        for line, (name, values) in zip(setup, SETUP_CALLS):
            self.assertEqual({key: line[key] for key in values}, values, name)
        self.assertEqual([line for line in self.startup if line.get('unexpected')], [])
        navigation = self.startup[-1]
        self.assertEqual((navigation['by'], navigation['uri'], navigation['cancel']), ('Navigate', PAGE_URL, False))

    def test_shows_the_layered_overlay_window(self):
        window = self.window_at_start
        self.assertTrue(window['found'])
        self.assertTrue(window['visible'] and window['layered'] and window['popup'] and window['topmost'])
        self.assertEqual((window['width'], window['height'], window['alpha']), (460, 210, 255))
        self.assertEqual(window['title'], 'Harrowmark Voice Overlay')

    def test_answers_the_ready_query_only_from_the_page(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 1})  # the default
        cases = [
            (PAGE_URL, [DEFAULT_HELLO]),
            (PAGE_ORIGIN + 'overlay/settings?x=1', [DEFAULT_HELLO]),
            ('http://127.0.0.9/overlay/', []),
            (STEAM_ROOT + 'openid/', []),  # shown in the overlay, yet no sender
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                reply, during = self.overlay.post(source, {'type': 'shell/ready-query'})
                self.assertEqual(reply['handlers'], 1)
                self.assertEqual([line['json'] for line in calls(during, 'PostWebMessageAsJson')], expected)

    def test_opacity_sets_the_alpha_and_is_saved(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 0.5})
        self.assertTrue(harness.wait_until(lambda: self.prefix.window()['alpha'] == 127, 10))
        self.assertIn('opacity=50\n', harness.wait_until(self.prefix.settings_text, 10) or '')

    def test_resize_sets_the_window_and_the_web_view_bounds(self):
        before = self.prefix.window()
        _, during = self.overlay.post(PAGE_URL, {'type': 'shell/resize', 'height': 300})
        bounds = calls(during, 'put_Bounds')[-1]
        self.assertEqual((bounds['left'], bounds['top'], bounds['right'], bounds['bottom']), (0, 0, 460, 300))
        window = self.prefix.window()
        # The top-left corner stays where it was.
        self.assertEqual((window['left'], window['top'], window['width'], window['height']),
                         (before['left'], before['top'], 460, 300))

    def test_without_the_steam_library_the_ticket_is_null(self):
        _, during = self.overlay.post(PAGE_URL, {'type': 'shell/get-steam-ticket'})
        self.assertEqual([line['json'] for line in calls(during, 'PostWebMessageAsJson')], [NULL_TICKET])

    def test_a_second_start_shows_the_first_window_and_ends(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/minimize'})
        self.assertFalse(self.prefix.window()['visible'])
        second = self.prefix.run(harness.PROGRAM, '--url=http://127.0.0.1:9999/other/')
        self.assertEqual(second.returncode, 0)
        self.assertTrue(harness.wait_until(lambda: self.prefix.window()['visible'], 10))
        # The second start's address went nowhere: the first run's page stays.
        self.assertEqual([line for line in calls(self.overlay.quiet()) if line['call'].startswith('Navigate')], [])

    def test_quit_saves_the_choices_and_a_new_start_restores_them(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 0.5})
        self.assertEqual(self.prefix.run(harness.PROBE, 'move', '37', '54').returncode, 0)
        self.overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(self.overlay.wait_exit(), 0)
        ending = self.overlay.quiet()
        self.assertIn('Close', [line['call'] for line in calls(ending)])
        self.assertEqual([line for line in self.overlay.seen if line.get('unexpected')], [])
        settings = self.prefix.settings_text()
        self.assertIn('win_x=37\nwin_y=54\n', settings)
        self.assertIn('opacity=50\n', settings)

        self.overlay.close()
        self.start_on_page()
        window = self.prefix.window()
        self.assertEqual((window['left'], window['top'], window['alpha']), (37, 54, 127))


class NavigationPolicyTest(harness.ProgramTest):
    """The navigation, new-window, permission, error-page and failure policy."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()

    def assert_opened(self, before, expected):
        """The addresses handed to the default browser since there were
        `before` of them are exactly these, in any order."""
        harness.wait_until(lambda: len(self.prefix.opened_urls()) >= before + len(expected), 30,
                           what='%d addresses handed to the default browser' % len(expected))
        self.assertEqual(sorted(self.prefix.opened_urls()[before:]), sorted(expected))

    def test_top_level_navigations(self):
        opened_before = len(self.prefix.opened_urls())
        expected_opened = []
        cases = [
            # address, cancelled, handed to the browser
            (PAGE_ORIGIN + 'elsewhere/on/the/page', False, False),
            (SERVER_BASE_URL + 'overlay/', False, False),
            (STEAM_ROOT + 'openid/login', False, False),
            (ELSEWHERE + 'page?a=1&b=2', True, True),
            ('http://127.0.0.3/overlay/', True, True),  # the server, but not over https
            ('https://127.0.0.3.elsewhere.example/', True, True),
            ('mailto:someone@elsewhere.example', True, False),
        ]
        for uri, cancelled, opened in cases:
            with self.subTest(uri=uri):
                reply, _ = self.overlay.raise_event('NavigationStarting', uri=uri)
                self.assertEqual(reply['cancel'], cancelled)
                if cancelled:
                    # The runtime reports it as failed, cancelled: no error page follows.
                    completed, during = self.overlay.wait_for(lambda line: line.get('raised') == 'NavigationCompleted')
                    self.assertEqual((completed['status'], completed['handlers']), (14, 1))
                    self.assertEqual(calls(during + self.overlay.quiet(0.3), 'NavigateToString'), [])
                if opened:
                    expected_opened.append(uri)
        self.assert_opened(opened_before, expected_opened)

    def test_new_windows_never_open(self):
        opened_before = len(self.prefix.opened_urls())
        expected_opened = []
        cases = [(SERVER_BASE_URL + 'overlay/help', True), ('http://elsewhere.example/', False), ('about:blank', False)]
        for uri, opened in cases:
            with self.subTest(uri=uri):
                reply, _ = self.overlay.raise_event('NewWindowRequested', uri=uri)
                self.assertTrue(reply['handled'])
                self.assertEqual(reply['calls'][0], 'put_Handled(true)')
                if opened:
                    expected_opened.append(uri)
        self.assert_opened(opened_before, expected_opened)

    def test_only_the_microphone_for_trusted_pages(self):
        microphone, camera, allow, deny = 1, 2, 1, 2
        cases = [
            (microphone, PAGE_URL, allow),
            (microphone, STEAM_ROOT + 'openid/', allow),
            (microphone, ELSEWHERE, deny),
            (camera, PAGE_URL, deny),
            (microphone, None, deny),  # no address
        ]
        for kind, uri, state in cases:
            with self.subTest(kind=kind, uri=uri):
                values = {'kind': kind} if uri is None else {'kind': kind, 'uri': uri}
                reply, _ = self.overlay.raise_event('PermissionRequested', **values)
                self.assertEqual(reply['state'], state)

    def test_a_failed_navigation_shows_the_error_page(self):
        for success, status in [(True, 0), (False, 14)]:
            with self.subTest(success=success, status=status):
                _, during = self.overlay.raise_event('NavigationCompleted', isSuccess=success, status=status)
                self.assertEqual(calls(during + self.overlay.quiet(0.3), 'NavigateToString'), [])
        _, during = self.overlay.raise_event('NavigationCompleted', isSuccess=False, status=12)
        shown = [line['html'] for line in calls(during, 'NavigateToString')]
        self.assertEqual(len(shown), 1)
        # One whole page that names the server the overlay could not load
        # (not the --url= page's host) and this build's version.
        html = shown[0]
        self.assertTrue(html.startswith('<html>') and html.endswith('</html>'), html)
        self.assertIn('<b>127.0.0.3</b>', html)
        self.assertIn('Version ' + VERSION + '<', html)
        # The error page's own navigation gets through the policy.
        started, _ = self.overlay.wait_for(lambda line: line.get('raised') == 'NavigationStarting')
        self.assertEqual(started['by'], 'NavigateToString')
        self.assertTrue(started['uri'].startswith('data:text/html'))
        self.assertFalse(started['cancel'])

    def test_a_failed_renderer_reloads_a_failed_browser_rebuilds(self):
        _, during = self.overlay.raise_event('ProcessFailed', kind=1)
        self.assertEqual([line['call'] for line in calls(during)], ['Reload'])
        self.overlay.raise_event('ProcessFailed', kind=0)
        completed, before = self.overlay.wait_for(lambda line: line.get('completed') == 'controller')
        self.assertEqual(completed['webview'], 2)
        self.assertEqual(calls(before, 'Close'), [])  # the old controller is released, not closed
        self.assertEqual(len(calls(before, 'CreateCoreWebView2EnvironmentWithOptions')), 1)
        self.assertEqual([(line['webview'], line['uri']) for line in calls(before, 'Navigate')], [(2, PAGE_URL)])
        self.assertIn({'call': 'destroyed', 'controller': 1}, before)
        self.assertIn({'call': 'destroyed', 'webview': 1}, before)


class SteamTicketTest(harness.ProgramTest):
    """The ticket through the stand-in Steam library, one program run per case."""
    with_steam = True

    def ticket_run(self, env):
        log = self.prefix.unix_path(harness.STEAM_LOG)
        if os.path.exists(log):
            os.remove(log)
        overlay, _ = self.start_on_page(env={'STANDIN_STEAM_LOG': harness.STEAM_LOG, **env})
        try:
            _, during = overlay.post(PAGE_URL, {'type': 'shell/get-steam-ticket'})
            posted = [line['json'] for line in calls(during, 'PostWebMessageAsJson')]
            log_after_ticket = self.prefix.steam_log()
            overlay.post(PAGE_URL, {'type': 'shell/steam-ticket-done'})
            log_after_done = self.prefix.steam_log()
            overlay.post(PAGE_URL, {'type': 'shell/quit'})
            self.assertEqual(overlay.wait_exit(), 0)
        finally:
            overlay.close()
        return posted, log_after_ticket, log_after_done

    def test_a_full_size_ticket_goes_to_the_page_as_lower_case_hex(self):
        ticket = bytes(range(256)) * 4  # 1024 bytes, every byte value
        posted, log, after_done = self.ticket_run({'STANDIN_STEAM_TICKET': ticket.hex()})
        self.assertEqual(posted, ['{"type":"shell/steam-ticket","ticket":"' + ticket.hex() + '"}'])
        self.assertEqual(log, ['load', 'SteamAPI_Init SteamAppId=480 SteamGameId=480', 'SteamAPI_SteamUser_v021',
                               'SteamAPI_ISteamUser_GetAuthSessionTicket user=ours max=1024 length=0'])
        self.assertEqual(after_done[len(log):], ['SteamAPI_Shutdown', 'unload'])

    def test_failures_give_the_null_ticket_and_release_steam_at_once(self):
        cases = [
            ({'STANDIN_STEAM_INIT': '0'}, ['load', 'SteamAPI_Init SteamAppId=480 SteamGameId=480', 'unload']),
            ({'STANDIN_STEAM_LENGTH': '1025'}, None),
            ({'STANDIN_STEAM_HANDLE': '0'}, None),
            ({'STANDIN_STEAM_USER': '0'}, None),
        ]
        for env, expected_log in cases:
            with self.subTest(env=env):
                posted, log, after_done = self.ticket_run(env)
                self.assertEqual(posted, [NULL_TICKET])
                if expected_log:
                    self.assertEqual(log, expected_log)
                else:
                    self.assertEqual(log[-2:], ['SteamAPI_Shutdown', 'unload'])
                self.assertEqual(after_done, log)  # nothing left to release


class RuntimeFailureTest(harness.ProgramTest):
    """A runtime that can't start: a message box, then the program ends."""

    def test_each_failed_step_is_reported_and_ends_the_program(self):
        runtime_text = ('The WebView2 runtime could not be started. Install the Microsoft Edge WebView2 runtime '
                        'and run the overlay again.')
        cases = [
            # failing step, message, whether the runtime's download page opens
            ('loader', runtime_text, True),  # no runtime installed: the handler never runs
            ('environment', runtime_text, True),
            ('controller', 'The overlay window could not be created.', False),
        ]
        for step, text, opens_download in cases:
            with self.subTest(step=step):
                opened_before = len(self.prefix.opened_urls())
                overlay = harness.Overlay(self.prefix, '--url=' + PAGE_URL, env={'STANDIN_WEBVIEW2_FAIL': step})
                try:
                    box = self.prefix.dismiss_message_box()
                    self.assertEqual((box['caption'], box['text']), ('Harrowmark Voice Overlay', text))
                    self.assertEqual(overlay.wait_exit(), 0)
                finally:
                    overlay.close()
                if opens_download:
                    self.assertTrue(harness.wait_until(lambda: len(self.prefix.opened_urls()) > opened_before, 20))
                    self.assertTrue(self.prefix.opened_urls()[-1].startswith('https://'))
                self.assertEqual(len(self.prefix.opened_urls()), opened_before + opens_download)
                self.assertEqual(self.prefix.window(), {'found': False})


if __name__ == '__main__':
    unittest.main()

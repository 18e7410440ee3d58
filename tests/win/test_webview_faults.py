"""The web view's handlers when the runtime's getters fail, the rebuild after
the browser process has gone, and where the loader is taken from: the
program under Wine, started as in production (no --url=), with the stand-in
runtime.
"""
import os
import shutil
import subprocess
import time
import unittest

import harness
from production import PAGE_URL
from smoke_test import calls

ELSEWHERE = 'https://elsewhere.example/'
MICROPHONE = 1
DENY = 2
RUNTIME_TEXT = ('The WebView2 runtime could not be started. Install the Microsoft Edge WebView2 runtime '
                'and run the overlay again.')
INCOMPLETE_TEXT = ("The overlay's files are incomplete: WebView2Loader.dll is missing from its folder or damaged. "
                   'Reinstall Harrowmark Voice Overlay and run it again.')


class HandlerFaultsTest(harness.ProgramTest):
    """Each failed read takes its fallback: an address that can't be read is
    empty, a kind that can't be read is no microphone, a success flag that
    can't be read is success, an error status that can't be read is 0."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_production()
        self.overlay.quiet()

    def raise_failing(self, event, fail, **values):
        reply, during = self.overlay.raise_event(event, fail=fail, **values)
        self.assertIn(fail, reply['calls'], 'the handler never read ' + fail)
        return reply, during + self.overlay.quiet(0.5)

    def test_an_unreadable_address_is_refused_everywhere(self):
        cases = [
            # the address would be trusted or opened if it could be read
            ('NavigationStarting', {'uri': PAGE_URL}, lambda reply: self.assertTrue(reply['cancel'])),
            ('NavigationStarting', {'uri': ELSEWHERE}, lambda reply: self.assertTrue(reply['cancel'])),
            ('NewWindowRequested', {'uri': ELSEWHERE + 'new'}, lambda reply: self.assertTrue(reply['handled'])),
            ('PermissionRequested', {'uri': PAGE_URL, 'kind': MICROPHONE},
             lambda reply: self.assertEqual(reply['state'], DENY)),
        ]
        for event, values, check in cases:
            with self.subTest(event=event, **values):
                reply, _ = self.raise_failing(event, 'get_Uri', **values)
                check(reply)
        # Nothing went to the browser: a link that is opened comes after all
        # of the above and is the only one there.
        sentinel = ELSEWHERE + 'sentinel'
        self.overlay.raise_event('NewWindowRequested', uri=sentinel)
        self.assertTrue(harness.wait_until(lambda: sentinel in self.prefix.opened_urls(), 20))
        self.assertEqual(self.prefix.opened_urls(), [sentinel])

    def test_an_unreadable_permission_kind_is_denied(self):
        reply, _ = self.raise_failing('PermissionRequested', 'get_PermissionKind', uri=PAGE_URL, kind=MICROPHONE)
        self.assertEqual(reply['state'], DENY)

    def test_navigation_results_that_cant_be_read(self):
        cases = [
            # failing getter, the navigation's real outcome, error page shown
            ('get_IsSuccess', {'isSuccess': False, 'status': 12}, False),
            ('get_WebErrorStatus', {'isSuccess': False, 'status': 14}, True),
        ]
        for fail, values, shown in cases:
            with self.subTest(fail=fail):
                _, during = self.raise_failing('NavigationCompleted', fail, **values)
                pages = [line['html'] for line in calls(during, 'NavigateToString')]
                self.assertEqual(len(pages), 1 if shown else 0)
                # The error page names the server the overlay could not reach.
                if shown:
                    self.assertIn('<b>127.0.0.3</b>', pages[0])

    def test_an_unreadable_failure_kind_does_nothing(self):
        for kind in (0, 1):  # browser process (re-create), renderer (reload)
            with self.subTest(kind=kind):
                _, during = self.raise_failing('ProcessFailed', 'get_ProcessFailedKind', kind=kind)
                self.assertEqual([line['call'] for line in calls(during)], [])

    def test_an_unreadable_message_is_ignored(self):
        for fail in ('get_WebMessageAsJson', 'get_Source'):
            with self.subTest(fail=fail):
                _, during = self.raise_failing('WebMessageReceived', fail, source=PAGE_URL,
                                               json='{"type":"shell/ready-query"}')
                self.assertEqual(calls(during, 'PostWebMessageAsJson'), [])
        # The same message, read whole, is answered.
        _, during = self.overlay.post(PAGE_URL, {'type': 'shell/ready-query'})
        self.assertEqual(len(calls(during, 'PostWebMessageAsJson')), 1)


class RecreationTest(harness.ProgramTest):
    """The rebuild after the browser process has gone."""

    def setUp(self):
        super().setUp()
        self.overlay, self.startup = self.start_production()

    def test_two_requests_give_one_new_web_view_with_the_same_user_data(self):
        first = calls(self.startup, 'CreateCoreWebView2EnvironmentWithOptions')
        # The browser process's exit, reported twice in a row: both requests
        # are in the queue before the first rebuild starts.
        reply, _ = self.overlay.raise_event('ProcessFailed', kind=0, times=2)
        self.assertEqual(reply['handlers'], 2)
        completed, before = self.overlay.wait_for(lambda line: line.get('completed') == 'controller')
        after = before + [completed] + self.overlay.quiet(1.0)
        created = calls(after, 'CreateCoreWebView2EnvironmentWithOptions')
        self.assertEqual(len(created), 1)
        self.assertEqual([line['webview'] for line in calls(after, 'Navigate')], [2])
        self.assertEqual([line['uri'] for line in calls(after, 'Navigate')], [PAGE_URL])
        self.assertEqual(created[0]['userDataFolder'], first[0]['userDataFolder'])
        self.assertEqual(created[0]['userDataFolder'],
                         'C:\\users\\player\\AppData\\Local\\Quarrystone\\OverlayWebView')

    def test_a_runtime_that_fails_during_the_rebuild_ends_the_run(self):
        self.assertEqual(self.overlay.command(**{'fail-creation': 'environment'}), {'set': 'fail-creation'})
        self.overlay.raise_event('ProcessFailed', kind=0)
        box = self.prefix.dismiss_message_box()
        self.assertEqual((box['caption'], box['text']), ('Harrowmark Voice Overlay', RUNTIME_TEXT))
        self.assertEqual(self.overlay.wait_exit(), 0)
        self.assertTrue(harness.wait_until(lambda: self.prefix.opened_urls(), 20))
        self.assertEqual(len(self.prefix.opened_urls()), 1)
        self.assertTrue(self.prefix.opened_urls()[0].startswith('https://'))


RENDERER_EXITED = 1
RECOVERY_TIMER = 73
SETTLE_TIMER = 74


class RendererBackOffTest(harness.ProgramTest):
    """A renderer that keeps dying is reloaded at once the first time, then
    after the delays the program asks of its timer (500 ms doubling), and
    at once again after a trusted page has settled."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_production()
        self.overlay.quiet()

    def lose_renderer(self):
        """The delay asked for before the reload (0: none asked, reloaded at
        once), and the number of reloads it led to."""
        _, lines = self.overlay.raise_event('ProcessFailed', kind=RENDERER_EXITED)
        if not calls(lines, 'Reload'):  # not at once: after the timer
            reload, before = self.overlay.wait_for_call('Reload')
            lines += before + [reload]
        lines += self.overlay.quiet(0.3)
        delays = [line['ms'] for line in calls(lines, 'SetTimer') if line['id'] == RECOVERY_TIMER]
        return (delays[0] if delays else 0, len(delays)), len(calls(lines, 'Reload'))

    def test_reloads_follow_the_growing_delay_and_start_over_once_the_page_settled(self):
        asked = [self.lose_renderer() for _ in range(5)]
        self.assertEqual(asked, [((0, 0), 1), ((500, 1), 1), ((1000, 1), 1), ((2000, 1), 1), ((4000, 1), 1)])
        # The reloaded page completes and shows long enough to settle.
        _, during = self.overlay.raise_event('NavigationCompleted', isSuccess=True)
        settle = [line['ms'] for line in calls(during + self.overlay.quiet(0.3), 'SetTimer') if line['id'] == SETTLE_TIMER]
        self.assertEqual(settle, [2000])
        time.sleep(2.5)  # room for the settle timer to fire
        self.assertEqual(self.lose_renderer(), ((0, 0), 1))

    def test_a_page_lost_soon_after_every_load_keeps_backing_off(self):
        # Each reload completes and loses its renderer before it could
        # settle: the settle timer of the load before a loss must not run on
        # through the next reload's wait (from 2000 ms it outlasts it) and
        # forget the losses.
        asked = [self.lose_renderer()]
        for _ in range(4):
            self.overlay.raise_event('NavigationCompleted', isSuccess=True)
            asked.append(self.lose_renderer())
        self.assertEqual(asked, [((0, 0), 1), ((500, 1), 1), ((1000, 1), 1), ((2000, 1), 1), ((4000, 1), 1)])

    def test_a_page_that_fails_to_load_never_settles(self):
        self.lose_renderer()
        _, during = self.overlay.raise_event('NavigationCompleted', isSuccess=False, status=12)
        self.assertEqual([line for line in calls(during, 'SetTimer') if line['id'] == SETTLE_TIMER], [])
        self.assertEqual(self.lose_renderer(), ((500, 1), 1))


class LoaderSearchTest(harness.ProgramTest):
    """WebView2Loader.dll comes from beside the executable, never from the
    working directory or a folder on PATH."""

    WORK_DIR = 'C:\\work'
    PATH_DIR = 'C:\\onpath'

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.planted = []
        for folder in (cls.WORK_DIR, cls.PATH_DIR):
            os.makedirs(cls.prefix.unix_path(folder))
            target = os.path.join(cls.prefix.unix_path(folder), 'WebView2Loader.dll')
            shutil.copy(harness.config('OVERLAY_SMOKE_PLANTED_LOADER'), target)
            cls.planted.append(target + '.loaded')

    def planted_loaded(self):
        return [path for path in self.planted if os.path.exists(path)]

    def test_the_loader_beside_the_program_is_used(self):
        overlay = self.start(env={'WINEPATH': self.PATH_DIR}, cwd=self.prefix.unix_path(self.WORK_DIR))
        overlay.wait_for(lambda line: line.get('completed') == 'controller')
        overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(overlay.wait_exit(), 0)
        self.assertEqual(self.planted_loaded(), [])

    def test_without_it_the_files_are_incomplete_and_no_other_copy_is_loaded(self):
        beside = self.prefix.unix_path(harness.APP_DIR + '\\WebView2Loader.dll')
        os.remove(beside)
        self.addCleanup(shutil.copy, harness.config('OVERLAY_SMOKE_RUNTIME'), beside)
        # The probe's first start in a fresh prefix can hang while the prefix
        # is still coming up: it waits until the program has reached its web
        # view, which makes the folder for the runtime's data first.
        community = os.path.join(self.prefix.prefix, 'drive_c', 'users', harness.USER, 'AppData', 'Local',
                                 'Quarrystone')
        shutil.rmtree(community, ignore_errors=True)
        # No stand-in connects back: only the message box and the end show.
        process = subprocess.Popen([harness.WINE, harness.PROGRAM], env={**self.prefix.env, 'WINEPATH': self.PATH_DIR},
                                   cwd=self.prefix.unix_path(self.WORK_DIR),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(harness.wait_until(lambda: os.path.isdir(community), 30))
            box = self.prefix.dismiss_message_box()
            # The runtime is not to blame: the player is sent to reinstall
            # the overlay, not to the runtime's download page.
            self.assertEqual((box['caption'], box['text']), ('Harrowmark Voice Overlay', INCOMPLETE_TEXT))
            self.assertEqual(process.wait(30), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait(10)
        self.assertEqual(self.planted_loaded(), [])
        self.assertEqual(self.prefix.opened_urls(), [])

    def test_a_program_deeper_than_260_characters_finds_its_loader(self):
        program = self.prefix.deep_program_copy()
        overlay = self.start(program=program)
        created, _ = overlay.wait_for_call('CreateCoreWebView2EnvironmentWithOptions')
        self.assertTrue(created['commandLine'].startswith('"' + program + '"'), created['commandLine'])
        overlay.wait_for(lambda line: line.get('completed') == 'controller')
        overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(overlay.wait_exit(), 0)
        self.assertEqual(self.planted_loaded(), [])


if __name__ == '__main__':
    unittest.main()

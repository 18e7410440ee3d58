"""The end of the Windows session (log-off, shutdown) on the program under
Wine, started as in production (no --url=). The probe ends the session for
the overlay's window as Windows does: WM_QUERYENDSESSION, then WM_ENDSESSION
with the answer, and then, as Windows may, ends the process at once. Each
case starts a run of its own."""
import json
import os
import threading
import unittest

import harness
from production import PAGE_URL

WM_ENDSESSION = 0x0016
STEAM_HOLD = harness.APP_DIR + '\\steam-may-end'


class SessionEndTest(harness.ProgramTest):
    with_steam = True

    def start_run(self, env=None):
        overlay, _ = self.start_production(env=env)
        overlay.quiet()
        return overlay

    def probe_answer(self, *args):
        run = self.prefix.run(harness.PROBE, *map(str, args))
        self.assertEqual(run.returncode, 0, args)
        return json.loads(run.stdout.strip().splitlines()[-1])

    def settings(self):
        text = self.prefix.settings_text() or ''
        return dict(line.split('=', 1) for line in text.splitlines() if '=' in line)

    def test_a_change_made_right_before_the_session_ends_is_on_disk(self):
        overlay = self.start_run()
        overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 0.6})
        # Within the writer's gathering: only the session's end can save it.
        self.assertEqual(self.probe_answer('end-session', 'kill'), {'agreed': True})
        overlay.wait_exit()
        settings = self.settings()
        self.assertEqual(settings.get('opacity'), '60')
        self.assertIn('win_x', settings)  # the final save, with the window's place

    def test_after_the_end_nothing_new_is_started(self):
        # Steam's shutdown holds the end up: meanwhile the browser process
        # goes, as it does when the session ends. Its report must not bring
        # a new web view once the end is done.
        hold = self.prefix.unix_path(STEAM_HOLD)
        if os.path.exists(hold):
            os.remove(hold)
        overlay = self.start_run(env={'STANDIN_STEAM_LOG': harness.STEAM_LOG, 'STANDIN_STEAM_HOLD': STEAM_HOLD})
        overlay.post(PAGE_URL, {'type': 'shell/get-steam-ticket'})
        overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 0.7})
        window = self.prefix.window()['handle']
        self.assertTrue(self.probe_answer('tray-icon', window)['present'])
        ending = threading.Thread(target=lambda: self.prefix.run(harness.PROBE, 'end-session'))
        ending.start()
        self.assertTrue(harness.wait_until(lambda: 'SteamAPI_Shutdown' in self.prefix.steam_log(), 20))
        # Saved, and the icon gone, before Steam was let go.
        self.assertEqual(self.settings().get('opacity'), '70')
        self.assertFalse(self.probe_answer('tray-icon', window)['present'])
        overlay.link.sendall((json.dumps({'raise': 'ProcessFailed', 'kind': 0}) + '\n').encode())
        open(hold, 'w').close()
        ending.join(30)
        self.assertEqual(overlay.wait_exit(), 0)
        after = overlay.quiet(1.0)
        self.assertEqual([line for line in after if line.get('call') == 'CreateCoreWebView2EnvironmentWithOptions'],
                         [], after)

    def test_a_cancelled_end_changes_nothing(self):
        overlay = self.start_run()
        window = self.prefix.window()
        self.assertEqual(self.probe_answer('send', WM_ENDSESSION, 0, 0), {'result': 0})
        # The run goes on as before: the icon, the page, the saves.
        self.assertTrue(self.probe_answer('tray-icon', window['handle'])['present'])
        overlay.post(PAGE_URL, {'type': 'shell/set-opacity', 'value': 0.5})
        self.assertTrue(harness.wait_until(lambda: self.settings().get('opacity') == '50', 10))
        self.assertIsNone(overlay.process.poll())
        overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(overlay.wait_exit(), 0)


if __name__ == '__main__':
    unittest.main()

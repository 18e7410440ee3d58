"""The overlay window's moves and DPI changes, and its tray icon and balloon,
on the program under Wine, started as in production (no --url=). The probe
sees from inside the prefix what the shell holds: it asks the shell about
the overlay's icon by its window and id, takes the icon away as a restart of
the shell does, and finds the balloon on screen.
"""
import json
import os
import subprocess
import threading
import time
import unittest

import harness
from production import PAGE_URL

WM_CLOSE, WM_TRAYICON, WM_LBUTTONUP = 0x0010, 0x8001, 0x0202
STEAM_HOLD = harness.APP_DIR + '\\steam-may-end'


class ProbeMixin:
    def probe(self, *args):
        self.assertEqual(self.prefix.run(harness.PROBE, *map(str, args)).returncode, 0, args)

    def probe_answer(self, *args):
        # A look changes nothing: one that Wine ended before it printed (seen
        # on a loaded machine while the taskbar comes back) is taken again.
        for attempt in range(3):
            lines = self.prefix.run(harness.PROBE, *map(str, args)).stdout.strip().splitlines()
            if lines or attempt == 2:
                return json.loads(lines[-1])

    def icon_present(self, window=None):
        return self.probe_answer('tray-icon', *([window] if window else []))['present']

    def balloon_visible(self):
        return self.probe_answer('balloon')['visible']


class MoveAndTrayTest(ProbeMixin, harness.ProgramTest):
    """A DPI change while a game holds the foreground, a drag, the taskbar
    coming back, and Quit: each case in a run of its own."""
    with_steam = True

    def start_run(self):
        # The hold an earlier run's end was let go by.
        if os.path.exists(self.prefix.unix_path(STEAM_HOLD)):
            os.remove(self.prefix.unix_path(STEAM_HOLD))
        overlay, _ = self.start_production(env={'STANDIN_STEAM_LOG': harness.STEAM_LOG,
                                                'STANDIN_STEAM_HOLD': STEAM_HOLD})
        overlay.quiet()
        return overlay

    def hold_focus(self):
        """A window of another program holds the foreground, as a game would."""
        focus = subprocess.Popen([harness.WINE, harness.PROBE, 'hold-focus', '170'], env=self.prefix.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (focus.kill(), focus.wait(10)))

    def foreground(self):
        return self.probe_answer('foreground')['class']

    def post_drag(self, overlay):
        """The page's drag message, from a thread of its own: it returns only
        when the move has ended. The list gets the answer then."""
        reply = []
        drag = threading.Thread(target=lambda: reply.append(overlay.post(PAGE_URL, {'type': 'shell/drag'})))
        drag.start()
        return drag, reply

    def test_a_drag_with_no_button_held_moves_nothing(self):
        # The page's mousedown handler runs after the press: the click may be
        # over when the message comes.
        overlay = self.start_run()
        before = self.prefix.window()
        drag, reply = self.post_drag(overlay)
        drag.join(20)
        try:
            self.assertTrue(reply, 'the drag message waited in a move loop')
            self.assertFalse(self.probe_answer('moving')['moving'])
            self.probe('input', 'move:120:90', 'move:150:170')
            window = self.prefix.window()
            self.assertEqual((window['left'], window['top']), (before['left'], before['top']))
        finally:
            self.probe('input', 'ldown', 'lup')  # ends a move loop the failure left behind
            drag.join(20)

    def test_the_end_of_a_drag_saves_the_new_position(self):
        overlay = self.start_run()
        self.assertIsNone(self.prefix.settings_text())
        before = self.prefix.window()
        # As from the page's mousedown handler: the button is still down.
        self.probe('input', 'move:20:20', 'ldown')
        drag, reply = self.post_drag(overlay)
        self.assertTrue(harness.wait_until(lambda: self.probe_answer('moving')['moving'], 20),
                        'the move did not begin')
        self.probe('input', 'move:120:90', 'move:150:170', 'lup')
        drag.join(20)
        self.assertTrue(reply, 'the move did not end with the button')
        # The window follows the pointer from where it was when the move began.
        window = self.prefix.window()
        self.assertNotEqual((window['left'], window['top']), (before['left'], before['top']))
        # Saved a moment after the move's end, by the settings writer.
        position = 'win_x=%d\nwin_y=%d\n' % (window['left'], window['top'])
        harness.wait_until(lambda: position in (self.prefix.settings_text() or ''), 10, 'the position saved')

    def test_a_dpi_change_leaves_the_foreground_where_it_is(self):
        self.start_run()
        self.hold_focus()
        self.assertTrue(harness.wait_until(lambda: self.foreground() == 'OverlayProbeFocus', 20))
        self.probe('dpi', 30, 40, 720, 386)
        window = self.prefix.window()
        self.assertEqual((window['left'], window['top'], window['width'], window['height']), (30, 40, 690, 346))
        self.assertEqual(self.foreground(), 'OverlayProbeFocus')

    def test_the_icon_comes_back_with_the_taskbar(self):
        overlay = self.start_run()
        self.assertTrue(self.icon_present())
        self.probe('remove-tray-icon')  # as a restart of the shell leaves it
        self.assertFalse(self.icon_present())
        self.probe('post-registered', 'TaskbarCreated', 0, 0)
        self.assertTrue(harness.wait_until(self.icon_present, 10))
        # Once more: the icon record is kept whole for every return.
        self.probe('remove-tray-icon')
        self.probe('post-registered', 'TaskbarCreated', 0, 0)
        self.assertTrue(harness.wait_until(self.icon_present, 10))
        self.assert_quit_takes_the_icon_away(overlay)

    def test_quit_takes_the_icon_away(self):
        # A run that never saw the taskbar come back: the first add's result
        # alone decides the removal.
        self.assert_quit_takes_the_icon_away(self.start_run())

    def test_an_icon_refused_at_the_start_comes_with_the_taskbar_and_goes_at_quit(self):
        # The overlay started before the shell's tray was there: a tray that
        # refuses every icon stands in front of the real one during the start.
        tray = subprocess.Popen([harness.WINE, harness.PROBE, 'stand-in-tray', '120'], env=self.prefix.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (tray.kill(), tray.wait(10), tray.stdout.close()))
        self.assertIn('tray', tray.stdout.readline())
        overlay = self.start_run()
        self.assertFalse(self.icon_present())
        tray.kill()
        tray.wait(10)
        self.assertFalse(self.icon_present())
        self.probe('post-registered', 'TaskbarCreated', 0, 0)
        self.assertTrue(harness.wait_until(self.icon_present, 10))
        self.assert_quit_takes_the_icon_away(overlay)

    def assert_quit_takes_the_icon_away(self, overlay):
        # The shell drops the icons of a program that has ended by itself:
        # look while the end of the run is held up in Steam's shutdown, which
        # comes after the icon's removal.
        window = self.prefix.window()['handle']
        self.assertTrue(self.icon_present(window))
        overlay.post(PAGE_URL, {'type': 'shell/get-steam-ticket'})
        quitting = threading.Thread(target=lambda: overlay.post(PAGE_URL, {'type': 'shell/quit'}))
        quitting.start()
        self.assertTrue(harness.wait_until(lambda: 'SteamAPI_Shutdown' in self.prefix.steam_log(), 20))
        self.assertIsNone(overlay.process.poll())
        self.assertFalse(self.icon_present(window))
        open(self.prefix.unix_path(STEAM_HOLD), 'w').close()
        self.assertEqual(overlay.wait_exit(), 0)
        quitting.join(10)


class HighDpiTest(ProbeMixin, harness.ProgramTest):
    """A display at 150 %: the prefix's system DPI is 144."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        answer = cls.prefix.run('reg', 'add', 'HKCU\\Control Panel\\Desktop', '/v', 'LogPixels', '/t', 'REG_DWORD',
                                '/d', '144', '/f')
        assert answer.returncode == 0, answer.stderr

    def test_the_window_is_per_monitor_aware_and_sized_in_physical_pixels(self):
        overlay, _ = self.start_production()
        # Asked of the window, not of the process: an unaware window would be
        # shown at 96 DPI, stretched by the system. (Wine 8 makes every window
        # per-monitor aware and refuses any other awareness, so only a real
        # system can fail this.)
        self.assertEqual(self.probe_answer('dpi-awareness'), {'dpi': 144, 'awareness': 2})
        overlay.post(PAGE_URL, {'type': 'shell/resize', 'height': 300})
        window = self.prefix.window()
        self.assertEqual((window['width'], window['height']), (690, 450))


class TrayBalloonTest(ProbeMixin, harness.ProgramTest):
    """The balloon comes with the first hiding of a run only, whichever way
    the overlay is hidden."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_production()
        self.overlay.quiet()

    def wait_visible(self, visible):
        self.assertTrue(harness.wait_until(lambda: self.prefix.window()['visible'] == visible, 10))

    def test_the_first_hiding_shows_it_no_later_one_does(self):
        self.assertFalse(self.balloon_visible())
        self.probe('post', WM_CLOSE, 0, 0)
        self.wait_visible(False)
        self.assertTrue(harness.wait_until(self.balloon_visible, 15), 'no balloon at the first hiding')
        self.probe('dismiss-balloon')
        self.assertTrue(harness.wait_until(lambda: not self.balloon_visible(), 10))

        hidings = [
            lambda: self.probe('post', WM_TRAYICON, 1, WM_LBUTTONUP),  # the icon's click
            lambda: self.probe('post', WM_CLOSE, 0, 0),
            lambda: self.overlay.post(PAGE_URL, {'type': 'shell/minimize'}),
        ]
        for hide in hidings:
            self.probe('post', WM_TRAYICON, 1, WM_LBUTTONUP)
            self.wait_visible(True)
            hide()
            self.wait_visible(False)
        # The first balloon took about two seconds to show: give a second one
        # well more than that.
        end = time.monotonic() + 6
        while time.monotonic() < end:
            self.assertFalse(self.balloon_visible(), 'a balloon at a later hiding')
            time.sleep(0.1)


if __name__ == '__main__':
    unittest.main()

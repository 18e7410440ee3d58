"""Smoke tests of the overlay window, its tray icon and push-to-talk under Wine.

Each class is one test group with its own prefix, and each case has a
program run of its own. The
probe posts the tray icon's callbacks and other window messages from inside
the prefix, drives the tray menu with keys, and sends input with SendInput,
which reaches the program's low-level hooks.
"""
import json
import os
import subprocess
import unittest

import harness
from smoke_test import PAGE_URL, calls

WM_CLOSE, WM_KEYDOWN, WM_TIMER, WM_CANCELMODE = 0x0010, 0x0100, 0x0113, 0x001F
WM_TRAYICON, WM_LBUTTONUP, WM_RBUTTONUP = 0x8001, 0x0202, 0x0205
VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN = 0x0D, 0x1B, 0x26, 0x28
VK_LSHIFT, VK_MENU, VK_F8 = 160, 18, 119

HELD = '{"type":"shell/ptt","held":true}'
RELEASED = '{"type":"shell/ptt","held":false}'


def bind_message(kind, code, name):
    return '{"type":"shell/ptt-bind","bind":{"kind":"%s","code":%d,"name":"%s"}}' % (kind, code, name)


def page_messages(lines):
    return [line['json'] for line in calls(lines, 'PostWebMessageAsJson')]


class WindowAndTrayTest(harness.ProgramTest):
    """Closing hides, the tray icon's clicks and menu, other messages, Quit."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()
        # A window of another program holds the foreground, as a game would.
        focus = subprocess.Popen([harness.WINE, harness.PROBE, 'hold-focus', '170'], env=self.prefix.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (focus.kill(), focus.wait(10)))
        self.assertTrue(harness.wait_until(lambda: self.foreground() == 'OverlayProbeFocus', 20),
                        'the probe window did not take the foreground')

    def foreground(self):
        return json.loads(self.prefix.run(harness.PROBE, 'foreground').stdout.strip().splitlines()[-1])['class']

    def probe(self, *args):
        self.assertEqual(self.prefix.run(harness.PROBE, *map(str, args)).returncode, 0, args)

    def wait_visible(self, visible):
        harness.wait_until(lambda: self.prefix.window()['visible'] == visible, 10,
                           what='the overlay ' + ('shown' if visible else 'hidden'))

    def start_from(self, visible):
        """Shows the overlay from the tray, or hides it by closing it."""
        if self.prefix.window()['visible'] != visible:
            self.probe('post', *((WM_TRAYICON, 1, WM_LBUTTONUP) if visible else (WM_CLOSE, 0, 0)))
            self.wait_visible(visible)

    def menu_open(self):
        return json.loads(self.prefix.run(harness.PROBE, 'menu').stdout.strip().splitlines()[-1])['found']

    def choose_from_menu(self, *keys):
        """Opens the tray menu, then presses the keys in it (none: dismisses it)."""
        self.probe('post', WM_TRAYICON, 1, WM_RBUTTONUP)
        self.assertTrue(harness.wait_until(self.menu_open, 10), 'the tray menu did not open')
        if keys:
            for key in keys:
                self.probe('post-menu', WM_KEYDOWN, key, 0)
        else:
            self.probe('post-menu', WM_CANCELMODE, 0, 0)

    def wait_menu_closed(self):
        self.assertTrue(harness.wait_until(lambda: not self.menu_open(), 10), 'the tray menu stayed open')

    def test_close_hides_the_overlay_and_keeps_the_window(self):
        self.start_from(visible=True)
        self.probe('post', WM_CLOSE, 0, 0)
        self.wait_visible(False)
        self.assertTrue(self.prefix.window()['found'])
        self.assertIsNone(self.overlay.process.poll())

    def test_a_left_click_toggles_without_taking_the_foreground(self):
        self.start_from(visible=False)
        for topmost in (False, True):
            with self.subTest(topmost=topmost):
                self.overlay.post(PAGE_URL, {'type': 'shell/set-always-on-top', 'value': topmost})
                self.assertFalse(self.prefix.window()['visible'])
                self.probe('post', WM_TRAYICON, 1, WM_LBUTTONUP)
                self.wait_visible(True)
                self.assertEqual(self.prefix.window()['topmost'], topmost)
                self.assertEqual(self.foreground(), 'OverlayProbeFocus')
                self.probe('post', WM_TRAYICON, 1, WM_LBUTTONUP)
                self.wait_visible(False)

    def test_the_menu_toggles_and_a_dismissed_menu_does_nothing(self):
        self.start_from(visible=False)
        cases = [
            # keys pressed in the menu (none: dismissed), visible afterwards
            ((VK_DOWN, VK_RETURN), True),  # "Show the overlay"
            ((), True),
            ((VK_DOWN, VK_RETURN), False),  # "Hide the overlay"
            ((), False),
        ]
        for keys, visible in cases:
            with self.subTest(keys=keys, visible=visible):
                self.choose_from_menu(*keys)
                self.wait_menu_closed()
                self.wait_visible(visible)
                self.assertIsNone(self.overlay.process.poll())

    def test_other_timers_and_a_dpi_change(self):
        self.start_from(visible=True)
        self.probe('post', WM_TIMER, 99, 0)
        # The program still runs and answers the page.
        _, during = self.overlay.post(PAGE_URL, {'type': 'shell/ready-query'})
        self.assertEqual(len(page_messages(during)), 1)

        self.probe('dpi', 30, 40, 720, 386)
        window = self.prefix.window()
        self.assertEqual((window['left'], window['top'], window['width'], window['height']), (30, 40, 690, 346))
        self.assertTrue(window['visible'] and window['topmost'])
        bounds = calls(self.overlay.quiet(), 'put_Bounds')[-1]
        self.assertEqual((bounds['right'], bounds['bottom']), (690, 346))

    def test_quit_from_the_menu_while_hidden_saves_the_position(self):
        self.start_from(visible=True)
        self.probe('move', 41, 62)
        self.probe('post', WM_CLOSE, 0, 0)
        self.wait_visible(False)
        self.choose_from_menu(VK_UP, VK_RETURN)  # from no selection, up reaches the last item: "Quit"
        self.assertEqual(self.overlay.wait_exit(), 0)
        self.assertIn('win_x=41\nwin_y=62\n', self.prefix.settings_text())


class PushToTalkTest(harness.ProgramTest):
    """The bound key through the hooks, and capturing a new binding. Each
    test captures the binding it starts from."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()
        self.overlay.quiet()

    def expect(self, events, messages):
        """Sends the input; the page must receive exactly these messages."""
        self.assertEqual(self.prefix.run(harness.PROBE, 'input', *events).returncode, 0, events)
        received = []
        while len(received) < len(messages):
            line, _ = self.overlay.wait_for_call('PostWebMessageAsJson', 10)
            received.append(line['json'])
        self.assertEqual(received + page_messages(self.overlay.quiet()), messages, events)

    def capture(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/set-ptt-capture', 'active': True})

    def bind_f8(self):
        self.capture()
        # Still held after the capture: the poll reports it, then its release.
        self.expect([f'down:{VK_F8}'], [bind_message('key', VK_F8, 'F8'), HELD])
        self.expect([f'up:{VK_F8}'], [RELEASED])

    def settings_file(self):
        """What shows whether the file was written: it is replaced whole on every save."""
        try:
            status = os.stat(self.prefix.roaming('Quarrystone', 'overlay_settings.txt'))
        except FileNotFoundError:
            return None
        return status.st_ino, status.st_mtime_ns, status.st_size

    def saved_settings(self, bind_name):
        """The settings text once the writer has saved the binding named."""
        return harness.wait_until(lambda: f'bind_name={bind_name}\n' in (self.prefix.settings_text() or '')
                                  and self.prefix.settings_text(), 10) or ''

    def test_the_bound_key_gives_one_press_and_one_release(self):
        self.bind_f8()
        cases = [
            ('F8 with auto-repeat', [f'down:{VK_F8}'] * 3 + [f'up:{VK_F8}']),
            ('Alt+F8', [f'down:{VK_MENU}', f'down:{VK_F8}', f'up:{VK_F8}', f'up:{VK_MENU}']),
        ]
        for name, events in cases:
            with self.subTest(name):
                self.expect(events, [HELD, RELEASED])

    def test_escape_ends_a_capture_with_the_binding_unchanged(self):
        self.bind_f8()
        # A save comes a moment after it is asked for: the file must have stood still.
        before = harness.wait_until_still(self.settings_file, 20, 'the settings file to stand still')
        self.capture()
        self.expect([f'down:{VK_ESCAPE}', f'up:{VK_ESCAPE}'], [bind_message('key', VK_F8, 'F8')])
        self.assertEqual(self.settings_file(), before)
        self.expect([f'down:{VK_F8}', f'up:{VK_F8}'], [HELD, RELEASED])

    def test_a_captured_key_becomes_the_binding_and_is_saved(self):
        self.capture()
        # Still held after the capture: the poll reports it, then its release.
        self.expect([f'down:{VK_LSHIFT}'], [bind_message('key', VK_LSHIFT, 'Left Shift'), HELD])
        self.assertIn('bind_kind=key\nbind_code=160\nbind_name=Left Shift\n', self.saved_settings('Left Shift'))
        self.expect([f'up:{VK_LSHIFT}'], [RELEASED])

        self.expect([f'down:{VK_LSHIFT}', f'up:{VK_LSHIFT}'], [HELD, RELEASED])
        self.expect([f'down:{VK_F8}', f'up:{VK_F8}'], [])

    def test_a_captured_x_button_becomes_the_binding_a_left_click_does_not(self):
        self.capture()
        self.expect(['ldown', 'lup'], [])
        self.expect(['xdown:1'], [bind_message('mouse', 4, 'Mouse 4'), HELD])
        self.assertIn('bind_kind=mouse\nbind_code=4\nbind_name=Mouse 4\n', self.saved_settings('Mouse 4'))
        self.expect(['xup:1'], [RELEASED])
        self.expect([f'down:{VK_LSHIFT}', f'up:{VK_LSHIFT}'], [])


if __name__ == '__main__':
    unittest.main()

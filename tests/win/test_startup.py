"""What the real program makes of saved choices at start: the topmost band,
and a saved position that is used only while it lies on the work area."""
import os
import unittest

import harness
import production


class StartupTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.prefix = harness.Prefix()
        cls.servers = production.start_servers()

    @classmethod
    def tearDownClass(cls):
        cls.servers.close_all()
        cls.prefix.close()

    def start_with(self, settings):
        """Starts the program on this settings text (None: no file); returns
        the window as it first shows, after the program has quit."""
        path = self.prefix.roaming('Quarrystone', 'overlay_settings.txt')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if settings is None:
            if os.path.exists(path):
                os.remove(path)
        else:
            with open(path, 'w') as file:
                file.write(settings)
        overlay, _, uri = production.start(self.prefix)
        try:
            window = self.prefix.window()
        finally:
            self.assertEqual(production.quit_run(overlay, uri), 0)
        return window

    def test_topmost_off_as_saved(self):
        for saved, topmost in [('topmost=0\n', False), ('topmost=1\n', True)]:
            with self.subTest(saved=saved):
                window = self.start_with(saved)
                self.assertTrue(window['visible'])
                self.assertEqual(window['topmost'], topmost)

    def test_a_saved_position_is_used_only_on_the_work_area(self):
        area = harness.json.loads(self.prefix.run(harness.PROBE, 'work-area').stdout.strip().splitlines()[-1])
        left, top, right, bottom = area['left'], area['top'], area['right'], area['bottom']
        unsaved = self.start_with(None)
        default = (unsaved['left'], unsaved['top'])
        cases = [
            # saved x, y; whether it is used
            (left + 100, top + 200, True),
            (left - 100, top, True),  # up to 100 pixels past the left edge
            (left - 101, top, False),
            (left, top - 20, True),  # up to 20 above the top
            (left, top - 21, False),
            (right - 60, top, True),  # at least 60 left of the right edge
            (right - 59, top, False),
            (left, bottom - 60, True),  # at least 60 above the bottom
            (left, bottom - 59, False),
        ]
        for x, y, used in cases:
            with self.subTest(x=x, y=y):
                window = self.start_with(f'win_x={x}\nwin_y={y}\n')
                position = (window['left'], window['top'])
                if used:
                    self.assertNotEqual((x, y), default)  # else the case shows nothing
                    self.assertEqual(position, (x, y))
                else:
                    self.assertEqual(position, default)


if __name__ == '__main__':
    unittest.main()

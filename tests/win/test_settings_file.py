"""The real program with a settings file it can't read or can't replace:
the defaults at start, the old file whole after a failed save, and no crash."""
import os
import stat
import subprocess
import time
import unittest

import harness
import production

SAVED = 'bind_kind=key\nbind_code=120\nbind_name=F9\nmode=open\ntopmost=0\nopacity=50\n'
DEFAULTS = {'mode': 'ptt', 'alwaysOnTop': True, 'opacity': 1.0, 'pttBind': {'kind': 'key', 'code': 119, 'name': 'F8'}}
SETTINGS = 'C:\\users\\player\\AppData\\Roaming\\Quarrystone\\overlay_settings.txt'


def chosen(hello):
    return {key: hello[key] for key in DEFAULTS}


class SettingsFileTest(harness.ProgramTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.servers = production.start_servers()
        cls.addClassCleanup(cls.servers.close_all)
        cls.path = cls.prefix.roaming('Quarrystone', 'overlay_settings.txt')
        os.makedirs(os.path.dirname(cls.path), exist_ok=True)

    def setUp(self):
        if os.path.isdir(self.path):
            os.rmdir(self.path)
        elif os.path.exists(self.path):
            os.chmod(self.path, 0o644)
            os.remove(self.path)

    def read_bytes(self):
        with open(self.path, 'rb') as file:
            return file.read()

    def leftovers(self):
        return [name for name in os.listdir(os.path.dirname(self.path)) if name != 'overlay_settings.txt']

    def change_opacity(self, overlay, page, value):
        overlay.post(page, {'type': 'shell/set-opacity', 'value': value})
        # The page's answer shows the change was taken; the save follows on
        # the writer's own time: give it a moment to begin, then wait until
        # its temporary file is gone, written over the old one or removed.
        self.assertEqual(production.hello(overlay, page)['opacity'], value)
        time.sleep(0.5)
        harness.wait_until(lambda: not self.leftovers(), 10, 'the save attempt to end')

    def test_a_file_locked_by_another_program(self):
        with open(self.path, 'w') as file:
            file.write(SAVED)
        stop = 'C:\\hold-stop'
        stop_path = self.prefix.unix_path(stop)
        if os.path.exists(stop_path):
            os.remove(stop_path)
        holder = subprocess.Popen([harness.WINE, harness.PROBE, 'hold-file', SETTINGS, stop], env=self.prefix.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            self.assertIn('"held":true', holder.stdout.readline())
            overlay, _, page = production.start(self.prefix)
            try:
                # Unreadable at start: the defaults, in the window as well.
                self.assertEqual(chosen(production.hello(overlay, page)), DEFAULTS)
                window = self.prefix.window()
                self.assertEqual((window['topmost'], window['alpha']), (True, 255))
                # A save can't replace the held file: the old one stays whole.
                self.change_opacity(overlay, page, 0.6)
                self.assertEqual(self.read_bytes().decode(), SAVED)
                self.assertEqual(self.leftovers(), [])
                # Released, the refused save is tried again on its own.
                open(stop_path, 'w').close()
                self.assertEqual(holder.wait(20), 0)
                self.assertTrue(harness.wait_until(lambda: 'opacity=60\n' in self.read_bytes().decode(), 30))
                self.assertEqual(self.leftovers(), [])
                self.change_opacity(overlay, page, 0.7)
                self.assertTrue(harness.wait_until(lambda: 'opacity=70\n' in self.read_bytes().decode(), 10))
            finally:
                self.assertEqual(production.quit_run(overlay, page), 0)
        finally:
            if holder.poll() is None:
                holder.kill()
                holder.wait(10)

    def test_a_read_only_file_is_read(self):
        # Reading asks for no more than read access. (Wine, unlike Windows,
        # lets a rename replace a read-only file, so no save is shown here.)
        with open(self.path, 'w') as file:
            file.write(SAVED)
        os.chmod(self.path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)  # the read-only attribute under Wine
        overlay, _, page = production.start(self.prefix)
        try:
            self.assertEqual(chosen(production.hello(overlay, page)),
                             {'mode': 'open', 'alwaysOnTop': False, 'opacity': 0.5,
                              'pttBind': {'kind': 'key', 'code': 120, 'name': 'F9'}})
        finally:
            self.assertEqual(production.quit_run(overlay, page), 0)

    def test_a_folder_where_the_file_belongs(self):
        os.mkdir(self.path)
        overlay, _, page = production.start(self.prefix)
        try:
            self.assertEqual(chosen(production.hello(overlay, page)), DEFAULTS)
            self.change_opacity(overlay, page, 0.6)
        finally:
            self.assertEqual(production.quit_run(overlay, page), 0)
        self.assertTrue(os.path.isdir(self.path))
        self.assertEqual(os.listdir(self.path), [])
        self.assertEqual(self.leftovers(), [])


if __name__ == '__main__':
    unittest.main()

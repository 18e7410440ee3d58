"""What the real program makes of saved choices at start: the topmost band,
and a saved position that is used only while it lies on the work area."""
import json
import os
import unittest

import harness
import production

VK_F8 = 119
HELD = '{"type":"shell/ptt","held":true}'
RELEASED = '{"type":"shell/ptt","held":false}'


def put(path, data):
    """A new file in the old one's place (Wine may still map the old image)."""
    with open(path + '.put', 'wb') as file:
        file.write(data)
    os.replace(path + '.put', path)


def import_name_offset(image, wanted):
    """The file offset of the name by which the executable imports `wanted`."""
    def u16(at): return int.from_bytes(image[at:at + 2], 'little')
    def u32(at): return int.from_bytes(image[at:at + 4], 'little')
    pe = u32(0x3C)
    sections_at = pe + 24 + u16(pe + 20)
    sections = [(u32(s + 12), u32(s + 8), u32(s + 20))  # address, size, file offset
                for s in range(sections_at, sections_at + 40 * u16(pe + 6), 40)]

    def offset(rva):
        for address, size, raw in sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(hex(rva))
    descriptor = offset(u32(pe + 24 + 112 + 8))  # the import directory of a PE32+ image
    while u32(descriptor + 12):
        thunk = offset(u32(descriptor) or u32(descriptor + 16))
        while int.from_bytes(image[thunk:thunk + 8], 'little'):
            entry = int.from_bytes(image[thunk:thunk + 8], 'little')
            if not entry >> 63:
                name = offset(entry) + 2  # after the hint
                if image[name:name + len(wanted) + 1] == wanted + b'\x00':
                    return name
            thunk += 8
        descriptor += 20
    raise ValueError(wanted)


class StartupTest(harness.ProgramTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.servers = production.start_servers()
        cls.addClassCleanup(cls.servers.close_all)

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
        area = json.loads(self.prefix.run(harness.PROBE, 'work-area').stdout.strip().splitlines()[-1])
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

    def test_push_to_talk_through_the_poll_alone_when_no_hook_installs(self):
        # A copy of the program whose import of SetWindowsHookExW is bound to
        # IsWindow instead: asked for a hook, it gets null, as on a system
        # that refuses low-level hooks.
        path = self.prefix.unix_path(harness.PROGRAM)
        with open(path, 'rb') as file:
            original = file.read()
        at = import_name_offset(original, b'SetWindowsHookExW')
        put(path, original[:at] + b'IsWindow'.ljust(17, b'\x00') + original[at + 17:])
        try:
            overlay, _, page = production.start(self.prefix)
            try:
                overlay.quiet()
                for event, message in [(f'down:{VK_F8}', HELD), (f'up:{VK_F8}', RELEASED)]:
                    self.assertEqual(self.prefix.run(harness.PROBE, 'input', event).returncode, 0)
                    line, _ = overlay.wait_for_call('PostWebMessageAsJson', 10)
                    self.assertEqual(line['json'], message)
                self.assertIsNone(overlay.process.poll())
            finally:
                self.assertEqual(production.quit_run(overlay, page), 0)
        finally:
            put(path, original)


if __name__ == '__main__':
    unittest.main()

"""A page that floods the Windows program with messages, under Wine with the
stand-in runtime: push-to-talk and the next hello still come through, and the
settings file is written a few times, not once a message. The figures it
prints (how long the burst kept the main thread busy, how late the press was)
are measurements, never asserted."""
import json
import sys
import threading
import time
import unittest

import harness
from renames import Renames  # noqa: E402 (tests/common, on the path through harness)
from smoke_test import PAGE_URL

BURST = 10000
LAST_OPACITY = 0.55
VK_F8 = 119
HELD = '{"type":"shell/ptt","held":true}'
RELEASED = '{"type":"shell/ptt","held":false}'


def raise_line(message):
    return json.dumps({'raise': 'WebMessageReceived', 'source': PAGE_URL,
                       'json': json.dumps(message, separators=(',', ':'))}) + '\n'


class FloodTest(harness.ProgramTest):
    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()
        self.overlay.quiet()

    def press(self):
        """F8 down and up through SendInput, from another process, in the background."""
        pressed = time.monotonic()
        probe = threading.Thread(target=lambda: self.prefix.run(harness.PROBE, 'input', f'down:{VK_F8}',
                                                                f'up:{VK_F8}'))
        probe.start()
        return pressed, probe

    def posts_until(self, done, timeout=120):
        """Reads reports, each stamped as it is taken, until done(posts) holds;
        returns the posts as (moment, text)."""
        posts = []
        deadline = time.monotonic() + timeout
        while not done(posts):
            line = self.overlay.next_line(max(0.1, deadline - time.monotonic()))
            if line.get('call') == 'PostWebMessageAsJson':
                posts.append((time.monotonic(), line['json']))
        return posts

    def test_a_burst_of_opacity_messages_delays_neither_push_to_talk_nor_the_hello(self):
        pressed, probe = self.press()
        quiet = self.posts_until(lambda posts: RELEASED in [text for _, text in posts])
        probe.join()
        quiet_delay = next(moment for moment, text in quiet if text == HELD) - pressed

        renames = Renames(self.prefix.roaming('Quarrystone'), 'overlay_settings.txt')
        try:
            burst = ''.join(raise_line({'type': 'shell/set-opacity', 'value': 0.4 + (i % 60) / 100})
                            for i in range(BURST - 1))
            burst += raise_line({'type': 'shell/set-opacity', 'value': LAST_OPACITY})
            burst += raise_line({'type': 'shell/ready-query'})
            started = time.monotonic()
            self.overlay.link.sendall(burst.encode())
            # The press goes in while the program works through the burst.
            pressed, probe = self.press()

            def done(posts):
                texts = [text for _, text in posts]
                return RELEASED in texts and any('"type":"shell/hello"' in text for text in texts)
            posts = self.posts_until(done)
            probe.join()
            texts = [text for _, text in posts]
            self.assertEqual([text for text in texts if '"shell/ptt"' in text], [HELD, RELEASED])
            hello_at, hello = next((moment, json.loads(text)) for moment, text in posts if 'shell/hello' in text)
            self.assertEqual(hello['opacity'], LAST_OPACITY)

            self.assertTrue(harness.wait_until(lambda: 'opacity=55\n' in (self.prefix.settings_text() or ''), 30),
                            'the last opacity saved')
            print('\n%d messages: %d settings writes; the hello came %.0f ms after the burst was sent; '
                  'press delay %.0f ms quiet, %.0f ms during the burst (each with the probe\'s start)'
                  % (BURST, len(renames.times), (hello_at - started) * 1000, quiet_delay * 1000,
                     (next(moment for moment, text in posts if text == HELD) - pressed) * 1000),
                  file=sys.stderr)
            # Written a few times over the burst, not once a message.
            self.assertLess(len(renames.times), BURST // 10)
        finally:
            renames.close()


if __name__ == '__main__':
    unittest.main()

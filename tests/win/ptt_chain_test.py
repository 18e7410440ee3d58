"""Push-to-talk under Wine with another program's low-level hooks chained
ahead of the overlay's, as voice and macro tools install them, and the
hooks' renewal.

The other program is overlay_chained_hook.exe in its own process: started
after the overlay, its hooks are called first and decide what the overlay's
hooks see. Each test group has its own prefix, each case a program run of
its own, so that the 60 s renewal can't come first.
"""
import random
import shutil
import subprocess
import unittest

import harness
from smoke_test import PAGE_URL
from window_input_test import HELD, RELEASED, WM_TIMER, bind_message, page_messages

CHAINED_HOOK = harness.APP_DIR + '\\overlay_chained_hook.exe'
VK_F8, VK_XBUTTON1 = 119, 5
TIMER_HOOK_REFRESH = 72


class ChainedProgram(harness.ProgramTest):
    """A program run per case; each starts the other program's hooks with its rules."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        shutil.copy(harness.config('OVERLAY_SMOKE_CHAINED_HOOK'), cls.prefix.unix_path(CHAINED_HOOK))

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()
        self.overlay.quiet()

    def chain_hooks(self, *rules):
        """The other program's hooks, ahead of every hook installed so far,
        until the test ends."""
        hooks = subprocess.Popen([harness.WINE, CHAINED_HOOK, '170', *rules], env=self.prefix.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def stop():
            if hooks.poll() is None:
                hooks.kill()
                hooks.wait(10)
            hooks.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(hooks.stdout.readline().strip(), 'ready', rules)
        return stop

    def probe(self, *args):
        self.assertEqual(self.prefix.run(harness.PROBE, *map(str, args), timeout=120).returncode, 0, args[:4])

    def posts_after(self, *events, expected):
        """Sends the input and returns every page message it gave: the
        expected number of them, then whatever else comes before a pause."""
        self.probe('input', *events)
        received = []
        try:
            while len(received) < expected:
                line, _ = self.overlay.wait_for_call('PostWebMessageAsJson', 10)
                received.append(line['json'])
        except Exception:  # fewer than expected: the comparison shows which
            pass
        return received + page_messages(self.overlay.quiet(1))


class ChainedHookTest(ChainedProgram):
    def test_no_post_that_a_key_change_did_not_cause(self):
        # The other hook stays busy after ours has returned, so the system's
        # key state changes a few milliseconds after our hook has seen the
        # event: a poll then may read the state from before it.
        self.chain_hooks('work-after:3000')
        pauses = random.Random(9)
        cycles = 150
        events = []
        for _ in range(cycles):
            events += [f'down:{VK_F8}', f'pause:{pauses.randint(5, 90)}',
                       f'up:{VK_F8}', f'pause:{pauses.randint(5, 90)}']
        self.assertEqual(self.posts_after(*events, expected=2 * cycles), [HELD, RELEASED] * cycles)

    def test_edges_hidden_from_our_hook_are_made_good_by_the_poll(self):
        cases = [
            # rule: the key state changes but our hook never sees that edge
            ('hide-up', 'a release'),
            ('hide-down', 'a press'),
        ]
        for rule, what in cases:
            with self.subTest(what):
                stop = self.chain_hooks(f'{rule}:{VK_F8}')
                cycles = 10
                # Each hold and each pause long enough for the poll's two reads.
                events = [f'down:{VK_F8}', 'pause:150', f'up:{VK_F8}', 'pause:150'] * cycles
                self.assertEqual(self.posts_after(*events, expected=2 * cycles), [HELD, RELEASED] * cycles)
                stop()


class HookRenewalTest(ChainedProgram):
    def test_the_renewal_replaces_both_hooks(self):
        # The other program swallows F8 and the first X button: no hook after
        # it sees them, and the key state never changes, so nothing else
        # (the poll) can report them either.
        self.chain_hooks(f'block:{VK_F8}', f'block:{VK_XBUTTON1}')
        self.assertEqual(self.posts_after(f'down:{VK_F8}', 'pause:100', f'up:{VK_F8}', expected=0), [])
        self.overlay.post(PAGE_URL, {'type': 'shell/set-ptt-capture', 'active': True})
        self.assertEqual(self.posts_after('xdown:1', 'xup:1', expected=0), [])
        self.overlay.post(PAGE_URL, {'type': 'shell/set-ptt-capture', 'active': False})

        # Renewed, both hooks are the newest of the chain: called first.
        self.probe('post', WM_TIMER, TIMER_HOOK_REFRESH, 0)
        self.assertEqual(self.posts_after(f'down:{VK_F8}', f'up:{VK_F8}', expected=2), [HELD, RELEASED])
        self.overlay.post(PAGE_URL, {'type': 'shell/set-ptt-capture', 'active': True})
        # Wine may leave a swallowed button's key state down, which the poll
        # then reports: only the capture is asked of the mouse hook here.
        self.assertEqual(self.posts_after('xdown:1', 'xup:1', expected=1)[:1], [bind_message('mouse', 4, 'Mouse 4')])


if __name__ == '__main__':
    unittest.main()

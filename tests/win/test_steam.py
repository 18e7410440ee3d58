"""When Steam is let go after a ticket: the program under Wine, started as in
production (no --url=), beside the stand-in Steam library, which writes each
call down. The release timer (id 7) is driven from the test instead of
waiting its 30 seconds, except in the one case that shows the program arms
it itself.
"""
import unittest

import harness
from production import PAGE_URL
from smoke_test import calls

WM_TIMER = 0x0113
TIMER_STEAM_RELEASE = 7
STARTED = ['load', 'SteamAPI_Init SteamAppId=480 SteamGameId=480', 'SteamAPI_SteamUser_v021',
           'SteamAPI_ISteamUser_GetAuthSessionTicket user=ours max=1024 length=0']
RELEASED = ['SteamAPI_Shutdown', 'unload']


class SteamReleaseTest(harness.ProgramTest):
    with_steam = True

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_production(env={'STANDIN_STEAM_LOG': harness.STEAM_LOG})
        _, during = self.overlay.post(PAGE_URL, {'type': 'shell/get-steam-ticket'})
        self.assertEqual([line['json'] for line in calls(during, 'PostWebMessageAsJson')],
                         ['{"type":"shell/steam-ticket","ticket":"c0ffee01"}'])
        self.assertEqual(self.prefix.steam_log(), STARTED)

    def fire_release_timer(self):
        self.assertEqual(self.prefix.run(harness.PROBE, 'post', str(WM_TIMER), str(TIMER_STEAM_RELEASE), '0').returncode,
                         0)
        # A page message after it: the timer has been handled once it is answered.
        self.overlay.post(PAGE_URL, {'type': 'shell/ready-query'})

    def quit(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/quit'})
        self.assertEqual(self.overlay.wait_exit(), 0)

    def test_the_release_timer_lets_steam_go_once(self):
        self.fire_release_timer()
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)
        self.fire_release_timer()  # as if it came again: nothing left to release
        self.quit()
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)

    def test_the_program_s_own_timer_lets_steam_go_when_the_page_never_says_done(self):
        # Nothing posts the timer here: 30 seconds after the ticket, the
        # program's own does (the bound only keeps a broken run from hanging).
        harness.wait_until(lambda: self.prefix.steam_log() == STARTED + RELEASED, 90, 'Steam let go by the timer')
        self.quit()
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)

    def test_the_page_done_with_the_ticket_lets_steam_go_at_once(self):
        self.overlay.post(PAGE_URL, {'type': 'shell/steam-ticket-done'})
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)
        self.fire_release_timer()
        self.quit()
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)

    def test_quitting_while_steam_is_up_shuts_it_down(self):
        self.quit()
        self.assertEqual(self.prefix.steam_log(), STARTED + RELEASED)


if __name__ == '__main__':
    unittest.main()

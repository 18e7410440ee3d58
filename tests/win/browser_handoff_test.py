"""What the Windows program hands to the default browser, under Wine with the
stand-in runtime: only new windows the user asked for, and always exactly one
well-formed http(s) address, whatever the page's address holds. The probe is
the browser here; it writes down every argument it was started with."""
import unittest

import harness
from smoke_test import DEFAULT_HELLO, ELSEWHERE, SERVER_BASE_URL, calls


class NewWindowAndBrowserAddressTest(harness.ProgramTest):
    """New-window requests with and without the user, and addresses that
    would split on the browser's command line."""

    def setUp(self):
        super().setUp()
        self.overlay, _ = self.start_on_page()
        self.opened_before = len(self.prefix.opened_urls())
        self.expected_opened = []

    def assert_each_address_arrived_as_one_argument(self):
        expected = sorted(self.expected_opened)
        harness.wait_until(lambda: sorted(self.prefix.opened_urls()[self.opened_before:]) == expected, 30)
        self.overlay.quiet(1.0)
        opened = self.prefix.opened_urls()[self.opened_before:]
        self.assertEqual(sorted(opened), expected)
        self.assertEqual([line for line in opened if '\t' in line], [])  # no address split in two

    def test_only_new_windows_the_user_asked_for_reach_the_browser(self):
        cases = [  # (address, the stand-in's answer to get_IsUserInitiated or 'fails', handed over)
            (SERVER_BASE_URL + 'overlay/help', True, True),
            (ELSEWHERE + 'clicked', True, True),
            (ELSEWHERE + 'script-opened', False, False),
            (ELSEWHERE + 'unreadable', 'fails', False),
            ('http://elsewhere.example/clicked', True, False),
        ]
        for uri, user, handed in cases:
            with self.subTest(uri=uri, user=user):
                values = {'fail': 'get_IsUserInitiated'} if user == 'fails' else {'userInitiated': user}
                reply, _ = self.overlay.raise_event('NewWindowRequested', uri=uri, **values)
                self.assertTrue(reply['handled'])
                self.assertEqual(reply['calls'][0], 'put_Handled(true)')
                self.assertIn('get_IsUserInitiated', reply['calls'])
                if handed:
                    self.expected_opened.append(uri)
        self.assert_each_address_arrived_as_one_argument()

    def test_the_browser_gets_one_well_formed_address(self):
        cases = [  # (event, address the page gave, what the browser gets)
            ('NavigationStarting', ELSEWHERE + '?q="a b"', ELSEWHERE + '?q=%22a%20b%22'),
            ('NewWindowRequested', ELSEWHERE + '" --new-window "file:///C:/x',
             ELSEWHERE + '%22%20--new-window%20%22file:///C:/x'),
            ('NavigationStarting', ELSEWHERE + 'a\tb\\', ELSEWHERE + 'a%09b%5C'),
            ('NewWindowRequested', ELSEWHERE + 'caf\u00e9 \u3000x', ELSEWHERE + 'caf%C3%A9%20%E3%80%80x'),
        ]
        for event, uri, address in cases:
            with self.subTest(event=event, uri=uri):
                reply, _ = self.overlay.raise_event(event, uri=uri)
                if event == 'NavigationStarting':
                    self.assertTrue(reply['cancel'])
                self.expected_opened.append(address)
        # Cancelled and refused: nothing at all goes out for these.
        for event, uri in [('NavigationStarting', 'file:///C:/windows/notepad.exe'),
                           ('NewWindowRequested', 'https://'), ('NavigationStarting', 'http://')]:
            with self.subTest(event=event, uri=uri):
                self.overlay.raise_event(event, uri=uri)
        self.assert_each_address_arrived_as_one_argument()


class DefaultPortTest(harness.ProgramTest):
    """An override that writes out the default port keeps its own page: the
    runtime reports that page without the port."""

    def test_the_page_stays_and_may_talk_to_the_shell(self):
        prefix = self.prefix
        overlay, lines = self.start_on_page(url='http://127.0.0.1:80/overlay/')
        self.assertEqual([line['uri'] for line in calls(lines, 'Navigate')], ['http://127.0.0.1/overlay/'])
        self.assertFalse(lines[-1]['cancel'])
        _, during = overlay.post('http://127.0.0.1/overlay/', {'type': 'shell/ready-query'})
        self.assertEqual([line['json'] for line in calls(during, 'PostWebMessageAsJson')], [DEFAULT_HELLO])
        overlay.quiet(1.0)
        self.assertEqual(prefix.opened_urls(), [])


if __name__ == '__main__':
    unittest.main()

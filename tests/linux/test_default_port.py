"""An override that writes out the default port (http://127.0.0.1:80/) keeps
its own page: the engine reports that page without the port. Binds port 80,
so ctest runs this group in a network namespace of its own."""
import unittest

from harness import VERSION, Page, PageServer, Session


class DefaultPort(unittest.TestCase):
    def test_the_page_stays_and_may_talk_to_the_shell(self):
        s = Session()
        self.addCleanup(s.close)
        server = PageServer(80)
        self.addCleanup(server.close)
        page = Page(s)
        page.server = server
        mark = server.mark()
        proc = s.start(url="http://127.0.0.1:80/overlay/")
        r = page.wait_load(mark, "the page on the default port")
        self.assertEqual((r["href"], r["bridge"]), ("http://127.0.0.1/overlay/", True))
        self.assertEqual(page.wait_message(mark, "shell/hello")["version"], VERSION)
        page.roundtrip()
        self.assertEqual(s.opened(), [])
        self.assertIsNone(proc.poll())


if __name__ == "__main__":
    unittest.main()

"""Which page the real program loads, by what the directory answers: the host
it names, or the community site's page whenever the answer is unusable."""
import json
import unittest

import harness
import nginx_server
import production
from https_server import Reply, json_reply

NAMED = '127.0.0.5'  # a usable host (digits and dots pass the rules)
NAMED_PAGE = 'https://127.0.0.5/overlay/'


def answer(host):
    return json_reply(json.dumps({'host': host}))


class DiscoveryTest(harness.ProgramTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.servers = production.start_servers()
        cls.addClassCleanup(cls.servers.close_all)

    def page_for(self, reply):
        """The page the program loads while the directory answers `reply`
        (None: nothing listens there)."""
        routes = self.servers.routes[production.DIRECTORY]
        routes.clear()
        if reply is None:
            self.servers.close(production.DIRECTORY)
        else:
            routes[production.DIRECTORY_PATH] = reply
        del self.servers.requests[:]
        try:
            overlay, _, uri = production.start(self.prefix)
            self.assertEqual(production.quit_run(overlay, uri), 0)
        finally:
            if reply is None:
                self.servers.serve(production.DIRECTORY)
        if reply is None:  # refused: no request reached the directory
            self.assertNotIn((production.DIRECTORY, production.DIRECTORY_PATH), self.servers.requests)
        return uri

    def test_a_usable_answer_names_the_page(self):
        cases = [
            answer(NAMED),
            json_reply('{"name":"eu-1","host":"127.0.0.5","port":8443}'),  # other members are ignored
        ]
        for reply in cases:
            with self.subTest(body=reply.body):
                self.assertEqual(self.page_for(reply), NAMED_PAGE)
                self.assertIn((production.DIRECTORY, production.DIRECTORY_PATH), self.servers.requests)

    def test_without_a_usable_answer_the_community_site_serves(self):
        oversized = json.dumps({'host': NAMED, 'padding': 'x' * 8192}).encode()
        cases = [
            ('nothing listens', None),
            ('never answers', Reply(stall=True)),
            # Never silent for long enough for a time-out: the start waits
            # for it only up to the fetch's own bound.
            ('a usable answer a byte a second', Reply(body=json.dumps({'host': NAMED}).encode(), pace=1.0)),
            ('status 500', Reply(500, json.dumps({'host': NAMED}).encode())),
            ('over 8192 bytes', json_reply(oversized)),
            ('not JSON', Reply(body=NAMED.encode())),
            ('no host member', json_reply('{"server":"127.0.0.5"}')),
            ('host with a port', answer(NAMED + ':443')),
            ('host with a scheme', answer('https://' + NAMED)),
            ('host with a path', answer(NAMED + '/overlay')),
            ('host with an underscore', answer('127_0.0.5')),
            ('host with a leading dot', answer('.' + NAMED)),
            ('host with two dots in a row', answer('127..0.5')),
            ('host without a dot', answer('1270005')),
        ]
        for name, reply in cases:
            with self.subTest(name):
                self.assertEqual(self.page_for(reply), production.COMMUNITY_PAGE)


class RealServerDiscoveryTest(harness.ProgramTest):
    """Discovery against Debian's nginx as the directory host (keep-alive,
    HTTP/2 offered, the answer chunked), as a deployment runs it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.nginx = nginx_server.Nginx(harness.certificates(), [production.DIRECTORY])
        cls.addClassCleanup(cls.nginx.close)

    def page(self):
        overlay, _, uri = production.start(self.prefix)
        self.assertEqual(production.quit_run(overlay, uri), 0)
        return uri

    def test_the_named_host_or_else_the_community_site(self):
        self.nginx.put(production.DIRECTORY_PATH, json.dumps({'host': NAMED}).encode())
        protocol, head = self.nginx.answer(production.DIRECTORY, production.DIRECTORY_PATH)
        self.assertIn('Transfer-Encoding: chunked', head)
        self.assertEqual(self.nginx.answer(production.DIRECTORY, production.DIRECTORY_PATH, ('h2', 'http/1.1'))[0],
                         'h2')
        self.nginx.clear_requests()
        self.assertEqual(self.page(), NAMED_PAGE)
        self.nginx.remove(production.DIRECTORY_PATH)  # nginx's own 404 page
        self.assertEqual(self.page(), production.COMMUNITY_PAGE)
        self.assertEqual([path for _, path in self.nginx.requests()].count(production.DIRECTORY_PATH), 2)


if __name__ == '__main__':
    unittest.main()

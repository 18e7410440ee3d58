#!/usr/bin/env python3
"""HTTPS servers on loopback port 443 for the tests of both programs and of
their platform services, with a certificate authority made for the run.

As a module: make_certificates() writes the authority and the certificates,
Servers() listens on addresses of the caller's choice and answers each path
from a table the test changes as it goes (Reply says what goes on the wire).

As a program (the platform tests):
  https_server.py DIR TRUSTED UNTRUSTED SILENT
makes the authority in DIR (DIR/ca.pem, DIR/ca.der), serves the fixed table
of platform_routes() over https on TRUSTED (a certificate of that authority)
and UNTRUSTED (self-signed), plain http on TRUSTED port 80 (where a redirect
to http would end), and on SILENT accepts connections into the backlog and
never answers. Prints "ready" once all of them listen.

Binding port 443 needs root; run inside a network namespace of your own
(own_network.sh) when others may be serving on the same addresses.
"""
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time


def _openssl(*args, cwd):
    subprocess.run(['openssl', *args], cwd=cwd, check=True, capture_output=True)


def _alt_names(addresses):
    # Wine's certificate check matches only DNS-type names, other clients
    # only IP-type ones for an address: each address goes in as both.
    return ','.join(f'DNS:{a},IP:{a}' if a.replace('.', '').isdigit() else f'DNS:{a}' for a in addresses)


def make_certificates(folder, trusted, untrusted=()):
    """The run's authority (ca.pem, ca.der, ca.key), a certificate it signs
    for the addresses `trusted` (trusted.pem, trusted.key) and a self-signed
    one for `untrusted` (untrusted.pem, untrusted.key)."""
    os.makedirs(folder, exist_ok=True)
    rsa = ['-newkey', 'rsa:2048', '-nodes', '-days', '2']
    _openssl('req', '-x509', *rsa, '-keyout', 'ca.key', '-out', 'ca.pem', '-subj', '/CN=Overlay test CA',
             '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
             cwd=folder)
    _openssl('x509', '-in', 'ca.pem', '-outform', 'der', '-out', 'ca.der', cwd=folder)
    _openssl('req', *rsa, '-keyout', 'trusted.key', '-out', 'trusted.csr', '-subj', '/CN=' + trusted[0],
             cwd=folder)
    with open(os.path.join(folder, 'trusted.ext'), 'w') as ext:
        ext.write(f'subjectAltName={_alt_names(trusted)}\nextendedKeyUsage=serverAuth\n')
    _openssl('x509', '-req', '-in', 'trusted.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
             '-days', '2', '-extfile', 'trusted.ext', '-out', 'trusted.pem', cwd=folder)
    if untrusted:
        _openssl('req', '-x509', *rsa, '-keyout', 'untrusted.key', '-out', 'untrusted.pem',
                 '-subj', '/CN=' + untrusted[0], '-addext', 'subjectAltName=' + _alt_names(untrusted), cwd=folder)


class Reply:
    """One answer. `length` is the Content-Length sent (None: the body's
    true length; False: no such header). `send` cuts the body after that
    many bytes. `end`: 'close' (clean TLS close), 'reset' (RST, no close
    alert) or 'hold' (keep the connection open until the client gives up).
    `stall`: say nothing at all and hold. `pace`: seconds between pieces of
    `piece` bytes (one unless given), from the first byte of the answer or,
    with paced_body, of its body."""

    def __init__(self, status=200, body=b'', headers=(), length=None, send=None, end='close', stall=False,
                 chunk=None, pace=None, paced_body=False, piece=1):
        self.status, self.body, self.headers = status, body, list(headers)
        self.length, self.send, self.end, self.stall, self.chunk = length, send, end, stall, chunk
        self.pace, self.paced_body, self.piece = pace, paced_body, piece

    def wire(self):
        head = f'HTTP/1.1 {self.status} X\r\nConnection: close\r\n'
        head += ''.join(f'{k}: {v}\r\n' for k, v in self.headers)
        body = self.body
        if self.chunk:
            head += 'Transfer-Encoding: chunked\r\n'
            pieces = [body[i:i + self.chunk] for i in range(0, len(body), self.chunk)]
            body = b''.join(b'%x\r\n%s\r\n' % (len(p), p) for p in pieces) + b'0\r\n\r\n'
        elif self.length is not False:
            head += f'Content-Length: {len(body) if self.length is None else self.length}\r\n'
        data = head.encode() + b'\r\n' + body
        if self.send is not None:
            data = data[:len(data) - len(body) + self.send]
        return data

    def put_on(self, connection):
        data = self.wire()
        if not self.pace:
            connection.sendall(data)
            return
        at_once = len(data) - len(self.body) if self.paced_body else 0
        connection.sendall(data[:at_once])
        for i in range(at_once, len(data), self.piece):
            time.sleep(self.pace)
            connection.sendall(data[i:i + self.piece])


def json_reply(text):
    return Reply(body=text.encode() if isinstance(text, str) else text, headers=[('Content-Type', 'application/json')])


def redirect(location):
    return Reply(302, b'', [('Location', location)])


NOT_FOUND = Reply(404, b'no such page')


class Servers:
    """Listeners on port 443 (and 80 for plain http) of loopback addresses.
    routes[address][path] is a Reply or a function of the request's headers
    (a dict, lower-case names, plus 'path') that gives one; a path missing
    from the table goes to its '*' entry if there is one, else gets 404. requests lists (address, path) as they come."""

    def __init__(self, certs):
        self.certs = certs
        self.routes = {}
        self.requests = []
        self.listeners = {}
        self.lock = threading.Lock()

    def _listen(self, address, port, backlog=64):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((address, port))
        sock.listen(backlog)
        self.listeners[(address, port)] = sock
        return sock

    def serve(self, address, certificate='trusted'):
        """https on address:443 with the certificate 'trusted' or 'untrusted'."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(self.certs, certificate + '.pem'),
                                os.path.join(self.certs, certificate + '.key'))
        self.routes.setdefault(address, {})
        sock = self._listen(address, 443)
        threading.Thread(target=self._accept, args=(sock, address, context), daemon=True).start()

    def serve_http(self, address):
        """Plain http on address:80, same table."""
        self.routes.setdefault(address, {})
        sock = self._listen(address, 80)
        threading.Thread(target=self._accept, args=(sock, address, None), daemon=True).start()

    def mute(self, address):
        """Accepts connections into the backlog on address:443, never answers."""
        self._listen(address, 443)

    def close(self, address):
        """Nothing listens on the address any more: connections are refused."""
        for key in [key for key in self.listeners if key[0] == address]:
            sock = self.listeners.pop(key)
            # A close alone leaves the socket listening while its accept
            # thread waits in the kernel: the next client is still taken,
            # and the address can't be bound again until one comes.
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # never listened (mute): nothing waits on it
            sock.close()

    def close_all(self):
        for address in {key[0] for key in self.listeners}:
            self.close(address)

    def _accept(self, sock, address, context):
        while True:
            try:
                raw, _ = sock.accept()
            except OSError:
                return  # closed
            threading.Thread(target=self._serve_one, args=(raw, address, context), daemon=True).start()

    def _serve_one(self, raw, address, context):
        connection = raw
        try:
            raw.settimeout(120)
            if context:
                connection = context.wrap_socket(raw, server_side=True)
            request = b''
            while b'\r\n\r\n' not in request:
                data = connection.recv(4096)
                if not data:
                    return
                request += data
            lines = request.split(b'\r\n\r\n', 1)[0].decode('latin-1').split('\r\n')
            path = lines[0].split(' ')[1]
            headers = {'path': path}
            for line in lines[1:]:
                name, _, value = line.partition(':')
                headers[name.strip().lower()] = value.strip()
            with self.lock:
                self.requests.append((address, path))
                table = self.routes.get(address, {})
                route = table.get(path) or table.get('*') or NOT_FOUND
            reply = route(headers) if callable(route) else route
            if not reply.stall:
                reply.put_on(connection)
            if reply.stall or reply.end == 'hold':
                while connection.recv(4096):
                    pass
            elif reply.end == 'reset':
                raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            elif context:
                connection = connection.unwrap()
        except (OSError, ssl.SSLError, IndexError, ValueError):
            pass
        finally:
            connection.close()


def platform_routes(trusted):
    """The fixed answers the platform tests of both programs ask for; the
    numbered ones are /status/CODE, /sized/BYTES and /chunked/BYTES."""
    def numbered(headers):
        kind, _, number = headers['path'].strip('/').partition('/')
        if not number.isdigit():
            return NOT_FOUND
        n = int(number)
        if kind == 'status':
            return Reply(n, b'an error page')
        if kind == 'sized':
            return Reply(body=b'x' * n)
        if kind == 'chunked':
            return Reply(body=b'y' * n, chunk=1000)
        return NOT_FOUND
    return {
        '/ok': Reply(body=b'hello'),
        '/agent': lambda headers: Reply(body=headers.get('user-agent', '').encode()),
        '/empty': Reply(body=b''),
        # Announces 40000 bytes, sends 20000 over more than one read, closes cleanly.
        '/short': Reply(body=b'z' * 40000, send=20000),
        # Announces 100000, sends 30000, then a reset without a close alert.
        '/dropped': Reply(body=b'd' * 100000, send=30000, end='reset'),
        # The headers, part of the body, then nothing while the connection stays.
        '/stalled-body': Reply(body=b's' * 1000, send=100, end='hold'),
        '/silent': Reply(stall=True),  # the handshake, then nothing
        # Never silent for long, so only a bound on the whole call ends these:
        # the whole answer a byte a second (two minutes), or headers at once
        # and a body two bytes a second (50 s). And "hello" a byte a second,
        # slow but within any bound.
        '/trickled': Reply(body=b't' * 64, pace=1.0),
        '/trickled-body': Reply(body=b't' * 100, pace=0.5, paced_body=True),
        '/slow-hello': Reply(body=b'hello', pace=1.0, paced_body=True),
        # A release's pace (16 KiB in every 16 s): 80 KiB at a steady 4 KiB a
        # second, over 20 s, and the same at 512 bytes a second.
        '/paced-steady': Reply(body=b'p' * 81920, pace=0.5, paced_body=True, piece=2048),
        '/paced-trickle': Reply(body=b'q' * 81920, pace=1.0, paced_body=True, piece=512),
        '/to-http': redirect(f'http://{trusted}/ok'),
        '/to-https': redirect(f'https://{trusted}/ok'),
        '*': numbered,
    }


def main():
    folder, trusted, untrusted, silent = sys.argv[1:5]
    make_certificates(folder, [trusted], [untrusted])
    servers = Servers(folder)
    servers.serve(trusted)
    servers.serve_http(trusted)
    servers.serve(untrusted, 'untrusted')
    servers.mute(silent)
    routes = platform_routes(trusted)
    servers.routes[trusted].update(routes)
    servers.routes[untrusted].update(routes)
    print('ready', flush=True)
    threading.Event().wait()


if __name__ == '__main__':
    main()

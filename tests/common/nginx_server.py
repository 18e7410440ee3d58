"""Debian's nginx as a community runs it, for the rows that must also pass
against a real web server: TLS with the run's test authority, keep-alive,
HTTP/2 offered beside HTTP/1.1, the JSON answers chunked (their length is
not known in advance once a filter has run over them), the release a static
file. The scripted server (https_server.py) stays for the faults nginx
can't be made to produce.

Binding port 443 needs root; run inside a network namespace of your own.

As a program (the Linux platform tests):
  nginx_server.py CERTS ADDRESS
serves, with the certificates of https_server.make_certificates in CERTS,
/overlay/qsvo ({"host":"voice.example"}), /downloads/overlay_version.json
and /downloads/release.exe (200000 bytes: "MZ", then i * 7 % 251 for each
index i) on ADDRESS:443; prints "ready", and ends nginx at SIGTERM.
"""
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

NGINX = '/usr/sbin/nginx'

CONFIG = '''
user root;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/error.log;
events {{}}
http {{
  log_format paths '$server_addr $request_uri';
  access_log {work}/access.log paths;
  client_body_temp_path {work}/temp/body;
  proxy_temp_path {work}/temp/proxy;
  fastcgi_temp_path {work}/temp/fastcgi;
  uwsgi_temp_path {work}/temp/uwsgi;
  scgi_temp_path {work}/temp/scgi;
  keepalive_timeout 65;
  types {{ application/octet-stream exe; application/json json; }}
  default_type application/json;
{servers}}}
'''

SERVER = '''  server {{
    listen {address}:443 ssl http2;
    ssl_certificate {certs}/trusted.pem;
    ssl_certificate_key {certs}/trusted.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root {work}/www;
    # A filter that changes nothing: the answer's length is then unknown
    # when its headers go out, so HTTP/1.1 answers are chunked.
    location ~ (qsvo|\\.json)$ {{
      sub_filter_types *;
      sub_filter '@@never@@' '';
      sub_filter_once off;
    }}
  }}
'''


class Nginx:
    """nginx on ADDRESSES:443 serving the files put(). Start, put, read
    requests(), close()."""

    def __init__(self, certs, addresses):
        self.work = tempfile.mkdtemp(prefix='overlay-nginx.')
        os.makedirs(os.path.join(self.work, 'temp'))
        os.makedirs(os.path.join(self.work, 'www'))
        self.certs = certs = os.path.abspath(certs)
        self.addresses = list(addresses)
        config = os.path.join(self.work, 'nginx.conf')
        servers = ''.join(SERVER.format(address=a, certs=certs, work=self.work) for a in self.addresses)
        with open(config, 'w') as file:
            file.write(CONFIG.format(work=self.work, servers=servers))
        self.process = subprocess.Popen([NGINX, '-p', self.work, '-c', config, '-g', 'daemon off;'],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while not all(self._listening(a) for a in self.addresses):
            if self.process.poll() is not None or time.monotonic() > deadline:
                error = self.process.stderr.read().decode(errors='replace') if self.process.poll() is not None else ''
                self.close()
                raise RuntimeError('nginx did not start: ' + error)
            time.sleep(0.1)

    @staticmethod
    def _listening(address):
        try:
            socket.create_connection((address, 443), timeout=1).close()
            return True
        except OSError:
            return False

    def put(self, path, data):
        """Serves data at path (written aside, then moved into place)."""
        target = os.path.join(self.work, 'www', path.lstrip('/'))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target + '.put', 'wb') as file:
            file.write(data)
        os.replace(target + '.put', target)

    def remove(self, path):
        target = os.path.join(self.work, 'www', path.lstrip('/'))
        if os.path.exists(target):
            os.remove(target)

    def requests(self):
        """(address, path) of every request so far, in order."""
        try:
            with open(os.path.join(self.work, 'access.log')) as file:
                return [tuple(line.split()) for line in file if line.strip()]
        except FileNotFoundError:
            return []

    def clear_requests(self):
        open(os.path.join(self.work, 'access.log'), 'w').close()
        # nginx keeps writing to the file it opened: truncating it in place
        # keeps that one.

    def answer(self, address, path, protocols=('http/1.1',)):
        """The raw response head of one GET over the given ALPN protocols,
        and the protocol agreed: what the tests check the server against."""
        context = ssl.create_default_context(cafile=os.path.join(self.certs, 'ca.pem'))
        context.set_alpn_protocols(list(protocols))
        with socket.create_connection((address, 443), timeout=10) as raw:
            with context.wrap_socket(raw, server_hostname=address) as connection:
                agreed = connection.selected_alpn_protocol()
                if agreed != 'http/1.1':
                    return agreed, ''
                connection.sendall(f'GET {path} HTTP/1.1\r\nHost: {address}\r\n\r\n'.encode())
                head = b''
                while b'\r\n\r\n' not in head:
                    data = connection.recv(4096)
                    if not data:
                        break
                    head += data
                return agreed, head.split(b'\r\n\r\n', 1)[0].decode('latin-1')

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.process.stderr.close()
        shutil.rmtree(self.work, ignore_errors=True)


def release_bytes(size=200000):
    return b'MZ' + bytes(i * 7 % 251 for i in range(2, size))


def main():
    certs, address = sys.argv[1:3]
    server = Nginx(certs, [address])
    try:
        server.put('/overlay/qsvo', b'{"host":"voice.example"}')
        server.put('/downloads/overlay_version.json', b'{"version":"1.4.2","sha256":"' + b'0' * 64 + b'"}\n')
        server.put('/downloads/release.exe', release_bytes())
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        print('ready', flush=True)
        signal.pause()
    finally:
        server.close()


if __name__ == '__main__':
    main()

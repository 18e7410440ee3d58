#!/usr/bin/env python3
"""Loopback servers for the HTTPS tests, each answer chosen by the path.
Usage: tls_server.py CERT_DIR READY_FILE NET, where NET is "127.a.b":

  NET.5  https with a certificate from the run's test CA
  NET.6  https with a self-signed certificate
  NET.7  TCP that accepts and never starts the handshake

Writes "ready" to the ready file once all of them listen."""
import socket
import socketserver
import ssl
import struct
import sys
import threading

def response(status, body, length=None, extra=b""):
    length = len(body) if length is None else length
    head = b"HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n" % (status, length)
    return head + extra + b"\r\n" + body


def chunked(parts):
    head = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
    body = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in parts)
    return head + body + b"0\r\n\r\n"


def answer(path, agent, host):
    """(bytes to send, how to end: "close", "hold" (until the client goes) or "reset")"""
    parts = path.strip("/").split("/")
    if parts[0] == "ok":
        return response(200, b"hello"), "close"
    if parts[0] == "agent":
        return response(200, agent), "close"
    if parts[0] in ("to-http", "to-https"):
        scheme = parts[0][3:]
        return response(302, b"", extra=b"Location: %s://%s/ok\r\n" % (scheme.encode(), host.encode())), "close"
    if parts[0] == "dropped":  # announces 100000 bytes, sends 30000, resets
        return response(200, b"d" * 30000, length=100000), "reset"
    if parts[0] == "status":
        return response(int(parts[1]), b"an error page"), "close"
    if parts[0] == "empty":
        return response(200, b""), "close"
    if parts[0] == "size":
        return response(200, b"x" * int(parts[1])), "close"
    if parts[0] == "chunked":
        n = int(parts[1])
        return chunked([b"y" * 10000] * (n // 10000) + [b"y" * (n % 10000)]), "close"
    if parts[0] == "short":  # announces more than it sends, then closes
        return response(200, b"z" * 20000, length=40000), "close"
    if parts[0] == "silent":
        return b"", "hold"
    return response(404, b"no such test"), "close"


class Https(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host, context):
        super().__init__((host, 443), HttpsHandler)
        self.context = context


class HttpsHandler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(60)
        try:
            tls = self.server.context.wrap_socket(self.request, server_side=True)
            request = b""
            while b"\r\n\r\n" not in request:
                data = tls.recv(4096)
                if not data:
                    return
                request += data
            lines = request.split(b"\r\n")
            path = lines[0].split(b" ")[1].decode()
            agent = b"".join(line.split(b":", 1)[1].strip() for line in lines[1:]
                             if line.lower().startswith(b"user-agent:"))
            data, ending = answer(path, agent, self.server.server_address[0])
            tls.sendall(data)
            while ending == "hold" and tls.recv(4096):
                pass
            if ending == "reset":
                tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            tls.close()
        except (OSError, ssl.SSLError, IndexError, ValueError):
            pass


class MuteHandler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(60)
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass


class Mute(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    return ctx


def main():
    certs, ready, net = sys.argv[1:4]
    servers = [
        Https(f"{net}.5", context(f"{certs}/trusted.pem", f"{certs}/trusted.key")),
        Https(f"{net}.6", context(f"{certs}/untrusted.pem", f"{certs}/untrusted.key")),
        Mute((f"{net}.7", 443), MuteHandler),
    ]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(ready, "w") as f:
        f.write("ready\n")
    threading.Event().wait()


if __name__ == "__main__":
    main()

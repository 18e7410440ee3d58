#!/usr/bin/env python3
"""Loopback HTTPS servers for the HttpsGet tests.

usage: tls_server.py DIR TRUSTED UNTRUSTED SILENT
Makes a certificate authority for this run in DIR (DIR/ca.pem), then serves
on port 443 of three loopback addresses: TRUSTED with a certificate of that
authority, UNTRUSTED with a self-signed one, and SILENT, which accepts
connections into its backlog and never answers. Prints "ready" when all
three listen. The path chooses the answer (see RESPONSES and answer()).
"""
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading

EC = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"]


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder, trusted, untrusted):
    openssl("req", "-x509", *EC, "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Overlay Test CA",
            cwd=folder)
    openssl("req", *EC, "-keyout", "trusted.key", "-out", "trusted.csr", "-subj", "/CN=" + trusted,
            cwd=folder)
    with open(os.path.join(folder, "san.cnf"), "w") as ext:
        ext.write("subjectAltName=IP:%s\n" % trusted)
    openssl("x509", "-req", "-in", "trusted.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "san.cnf", "-out", "trusted.pem", cwd=folder)
    openssl("req", "-x509", *EC, "-keyout", "untrusted.key", "-out", "untrusted.pem", "-subj",
            "/CN=" + untrusted, "-addext", "subjectAltName=IP:" + untrusted, cwd=folder)


def response(status, body, headers=()):
    head = "HTTP/1.1 %s\r\nConnection: close\r\n" % status
    head += "".join("%s: %s\r\n" % h for h in headers)
    return head.encode() + b"\r\n" + body


def answer(path, agent, trusted):
    """(bytes to send, how to end: 'close', 'hold' (until the client goes), 'reset')."""
    if path == "/ok":
        return response("200 OK", b"hello", [("Content-Length", "5")]), "close"
    if path == "/agent":
        return response("200 OK", agent, [("Content-Length", str(len(agent)))]), "close"
    if path.startswith("/status/"):
        return response(path[len("/status/"):] + " X", b"an error page", [("Content-Length", "13")]), "close"
    if path == "/empty":
        return response("200 OK", b"", [("Content-Length", "0")]), "close"
    if path.startswith("/size/"):
        body = b"x" * int(path[len("/size/"):])
        return response("200 OK", body, [("Content-Length", str(len(body)))]), "close"
    if path.startswith("/chunked/"):
        size = int(path[len("/chunked/"):])
        chunks = b""
        for start in range(0, size, 1000):
            piece = b"y" * min(1000, size - start)
            chunks += b"%x\r\n%s\r\n" % (len(piece), piece)
        return response("200 OK", chunks + b"0\r\n\r\n", [("Transfer-Encoding", "chunked")]), "close"
    if path == "/short":  # declares 100 bytes, sends 40, closes cleanly
        return response("200 OK", b"s" * 40, [("Content-Length", "100")]), "close"
    if path == "/dropped":  # declares 100000 bytes, sends 30000, resets
        return response("200 OK", b"d" * 30000, [("Content-Length", "100000")]), "reset"
    if path == "/silent":
        return b"", "hold"
    if path == "/to-http":
        return response("302 Found", b"", [("Location", "http://%s/ok" % trusted),
                                           ("Content-Length", "0")]), "close"
    if path == "/to-https":
        return response("302 Found", b"", [("Location", "https://%s/ok" % trusted),
                                           ("Content-Length", "0")]), "close"
    return response("404 Not Found", b"?", [("Content-Length", "1")]), "close"


def serve_one(connection, trusted):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            data = connection.recv(4096)
            if not data:
                return
            request += data
        lines = request.split(b"\r\n")
        path = lines[0].split(b" ")[1].decode()
        agent = b""
        for line in lines[1:]:
            if line.lower().startswith(b"user-agent:"):
                agent = line.split(b":", 1)[1].strip()
        data, ending = answer(path, agent, trusted)
        connection.sendall(data)
        while ending == "hold" and connection.recv(4096):
            pass
        if ending == "reset":
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        else:
            connection = connection.unwrap()
    except (OSError, ssl.SSLError):
        pass
    finally:
        connection.close()


def listen(address):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind((address, 443))
    sock.listen(16)
    return sock


def serve_tls(sock, context, trusted):
    while True:
        raw, _ = sock.accept()
        try:
            connection = context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            continue
        threading.Thread(target=serve_one, args=(connection, trusted), daemon=True).start()


def main():
    folder, trusted, untrusted, silent = sys.argv[1:5]
    make_certificates(folder, trusted, untrusted)
    threads = []
    for address, name in ((trusted, "trusted"), (untrusted, "untrusted")):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        threads.append(threading.Thread(target=serve_tls, args=(listen(address), context, trusted),
                                        daemon=True))
    quiet = listen(silent)  # noqa: F841 - kept open, never accepted
    for thread in threads:
        thread.start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()

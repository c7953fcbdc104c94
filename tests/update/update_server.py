#!/usr/bin/env python3
"""A local stand-in for the update server, for the HTTP client and update check tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it is ready. With --cert and --key
it speaks HTTPS. Nothing here reaches beyond the loopback interface.

Paths:
  /echo            200, the request as received (request line, headers, body) as the body
  /notfound        404 with a short body
  /chunked         200 in several chunks ("alpha-", "beta-", "gamma")
  /big?n=<bytes>   200 with n bytes of a repeating pattern
  /slow            reads the request and never answers (the connection stays open)
  /garbage         answers bytes that are not HTTP, then closes
  /api/updates     answers from --answers (a JSON object: app_key -> answer); an answer that is
                   a string is sent as it stands (malformed JSON), an object as JSON; a missing
                   key gets {}. Requests are logged to --log, one JSON line each. With
                   --slow it never answers.
Any request in absolute form ("POST http://host/path") is answered as /echo: the server then
stands in for a proxy.
"""
import argparse
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse


class Tee:
    """Reads through to the connection and keeps every byte, so /echo can answer them as sent."""

    def __init__(self, stream):
        self.stream = stream
        self.seen = bytearray()

    def readline(self, *args):
        line = self.stream.readline(*args)
        self.seen += line
        return line

    def read(self, *args):
        data = self.stream.read(*args)
        self.seen += data
        return data

    def __getattr__(self, name):
        return getattr(self.stream, name)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.rfile = Tee(self.rfile)

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _handle(self):
        body = self._body()
        raw = bytes(self.rfile.seen)
        self.rfile.seen.clear()
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            target = "/echo"
        url = urllib.parse.urlsplit(target)
        if url.path == "/echo":
            self._send(200, raw, "text/plain")
        elif url.path == "/notfound":
            self._send(404, b"no such page", "text/plain")
        elif url.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for piece in (b"alpha-", b"beta-", b"gamma"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
                time.sleep(0.05)
            self.wfile.write(b"0\r\n\r\n")
        elif url.path == "/big":
            n = int(urllib.parse.parse_qs(url.query).get("n", ["0"])[0])
            pattern = bytes(range(256))
            data = (pattern * (n // 256 + 1))[:n]
            self._send(200, data, "application/octet-stream")
        elif url.path == "/slow":
            time.sleep(30)
        elif url.path == "/garbage":
            self.wfile.write(b"\x00\xffthis is not HTTP at all\r\n\r\n")
            self.close_connection = True
        elif url.path == "/api/updates":
            if self.server.slow:
                time.sleep(30)
                return
            form = urllib.parse.parse_qs(body.rstrip(b"\x00").decode("utf-8", "replace"))
            key = form.get("app_key", [""])[0]
            if self.server.log:
                with open(self.server.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"method": self.command, "body": body.decode("latin-1"),
                                        "accept": self.headers.get("Accept", "")}) + "\n")
            answer = self.server.answers.get(key, {})
            data = answer.encode() if isinstance(answer, str) else json.dumps(answer).encode()
            self._send(200, data)
        else:
            self._send(404, b"{}")

    do_GET = _handle
    do_POST = _handle


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up or refuse the certificate are part of the tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--answers")
    ap.add_argument("--log")
    ap.add_argument("--slow", action="store_true", help="never answer /api/updates")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.answers = {}
    if args.answers:
        with open(args.answers, encoding="utf-8") as f:
            server.answers = json.load(f)
    server.log = args.log
    server.slow = args.slow
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with its parent: the test closes our stdin when it is done.
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A loopback RFC 3161 time-stamp server for the signing tests.

Listens on 127.0.0.1 (a free port, printed as the first line), answers POSTs by
the path: /good (openssl ts -reply), /reject (a section whose digests exclude
SHA-256, so openssl answers with a rejection), /otherhash (a token over other
data), /othernonce (our imprint, another nonce), /garbage (random bytes), /slow
(a good answer after --slow seconds), /selfsigned and /expired (tokens signed by
a self-signed TSA certificate and by one that expired in 2020), /farfuture (a
token whose time is a day ahead, made under faketime), /huge (2 GiB announced
and sent as long as the client reads, made on the fly), /hugestream (the same
without a length). Stops itself after --max-requests
requests or --lifetime seconds, whichever comes first.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def run(args, stdin=None):
    return subprocess.run(args, input=stdin, capture_output=True, timeout=30, check=True).stdout


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, section, query, clock=None):
        with tempfile.TemporaryDirectory() as tmp:
            q = os.path.join(tmp, "q.tsq")
            r = os.path.join(tmp, "r.tsr")
            with open(q, "wb") as f:
                f.write(query)
            command = ["openssl", "ts", "-reply", "-config", self.server.config, "-section", section,
                       "-queryfile", q, "-out", r]
            run((["faketime", "-f", clock] if clock else []) + command)
            with open(r, "rb") as f:
                return f.read()

    def imprint_hex(self, query):
        """The hashed message of a request (TimeStampReq: version, then the
        message imprint's algorithm and OCTET STRING), read from its DER."""
        def element(data, at):
            tag, length, at = data[at], data[at + 1], at + 2
            if length & 0x80:
                count = length & 0x7F
                length, at = int.from_bytes(data[at:at + count], "big"), at + count
            return tag, data[at:at + length], at + length

        tag, request, _ = element(query, 0)
        _, _, at = element(request, 0)  # version
        tag, imprint, _ = element(request, at)
        _, _, at = element(imprint, 0)  # hash algorithm
        tag, message, _ = element(imprint, at)
        if tag != 0x04:
            raise ValueError("the request holds no message imprint")
        return message.hex()

    def stream(self, length):
        """2 GiB of zeros, made as they go, for as long as the client reads."""
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        if length:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        chunk = bytes(65536)
        try:
            for _ in range((2 << 30) // len(chunk)):
                self.wfile.write(chunk)
        except OSError:
            pass  # the client stopped reading
        finally:
            self.server.count_request()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(min(length, 65536))
        mode = self.path.strip("/")
        if mode in ("huge", "hugestream"):
            self.stream((2 << 30) if mode == "huge" else 0)
            return
        try:
            if mode == "good":
                body = self.reply("tsa_good", query)
            elif mode == "slow":
                time.sleep(self.server.slow)
                body = self.reply("tsa_good", query)
            elif mode == "reject":
                body = self.reply("tsa_reject", query)
            elif mode == "otherhash":
                other = run(["openssl", "ts", "-query", "-digest", "11" * 32, "-sha256", "-cert"])
                body = self.reply("tsa_good", other)
            elif mode == "othernonce":
                other = run(["openssl", "ts", "-query", "-digest", self.imprint_hex(query), "-sha256", "-cert"])
                body = self.reply("tsa_good", other)
            elif mode == "selfsigned":
                body = self.reply("tsa_selfsigned", query)
            elif mode == "expired":
                body = self.reply("tsa_expired", query)
            elif mode == "farfuture":
                body = self.reply("tsa_good", query, "+1d")
            elif mode == "garbage":
                body = os.urandom(300)
            else:
                self.send_error(404)
                return
        except Exception as e:  # the test sees a server error
            sys.stderr.write("tsa_server: %s\n" % e)
            self.send_error(500)
            return
        try:
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up (time-out case)
        finally:
            self.server.count_request()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that stops reading mid-answer is what the streaming paths expect

    def count_request(self):
        with self.lock:
            self.handled += 1
            if self.handled >= self.max_requests:
                threading.Thread(target=self.shutdown, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--config", required=True)
    parser.add_argument("--max-requests", type=int, default=20)
    parser.add_argument("--lifetime", type=float, default=120)
    parser.add_argument("--slow", type=float, default=3)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.config = args.config
    server.slow = args.slow
    server.max_requests = args.max_requests
    server.handled = 0
    server.lock = threading.Lock()
    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    print(server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.1)
    timer.cancel()
    server.server_close()


if __name__ == "__main__":
    main()

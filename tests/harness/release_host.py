#!/usr/bin/env python3
"""A local release host for tests, demos and benchmarks: serves a directory over HTTPS on
127.0.0.1 and misbehaves on demand.

usage: release_host.py --root DIR (--cert PEM --key KEY | --plain-http)
                       [--rules FILE] [--log FILE] [--port N] [--deadline SECONDS]

The first line on standard output is the port it listens on (an ephemeral one unless
--port is given). Clients reach it as https://localhost:PORT/... with a certificate for
localhost (or http://127.0.0.1:PORT/... with --plain-http).

A GET of /a/b serves the file ROOT/a/b (the query is not part of the file name). Every
response carries "Connection: close", unless --keep-alive (for benchmarks) keeps each
connection open for the client's next request. Nothing outside ROOT is ever served.

Rules: --rules names a JSON file, read afresh for every request, so that a test can change
the host's behaviour between requests by replacing the file (write a temporary file and
rename it over). It maps a request target to a response description. The target is looked
up first exactly as requested (path and query, e.g. "/downloads/latest.json?x=1.sig"), then
as the path alone. A description may hold:
  "status":         the status code (default 200; 404 when there is neither file nor body)
  "body":           the body as UTF-8 text, instead of the file
  "body_hex":       the body as hexadecimal, instead of the file
  "content_length": the announced Content-Length, whatever the body's real size; null omits
                    the header, and the end of the connection ends the body
  "headers":        an object of extra response headers, e.g. {"Location": "/elsewhere"}
  "delay_seconds":  sleep this long before the response head
  "stall_seconds":  sleep this long after the head, before the first body byte (or, with
                    "stall_after_bytes", after that many body bytes)
  "reset_after_bytes": send that many body bytes, then reset the connection (TCP RST)
  "times":          answer so only the first N requests of the target (counted per "serial",
                    which a test changes to start counting anew); later ones are served
                    as if there were no rule

Log: --log names a file that gets one JSON object per request, written before the response:
{"method": "GET", "target": "/path?query", "headers": [["Name", "value"], ...]}
with the header names as the client wrote them, in order.

The host ends by itself after --deadline seconds (default 600) and as soon as the process
that started it is gone; SIGTERM ends it at once.
"""

import argparse
import io
import json
import os
import shutil
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CHUNK = 1 << 20


class ReleaseHost(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, root, tls, rules_path, log_path, keep_alive=False):
        super().__init__(("127.0.0.1", port), Handler)
        self.keep_alive = keep_alive
        self.root = os.path.realpath(root)
        self.tls = tls
        self.rules_path = rules_path
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.rule_uses = {}
        self.rule_uses_lock = threading.Lock()

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so that a client that
        # stalls or refuses the certificate holds up nobody else.
        if self.tls is None:
            self.RequestHandlerClass(request, client_address, self)
            return
        request.settimeout(60)
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused the certificate or went away
        try:
            self.RequestHandlerClass(connection, client_address, self)
            try:
                # close_notify, so a close-delimited body ends cleanly. The wait for the
                # client's own is short: some TLS stacks send it only once the socket closes.
                connection.settimeout(2)
                connection.unwrap()
            except (ssl.SSLError, OSError, ValueError):
                pass
        finally:
            connection.close()

    def handle_error(self, request, client_address):
        pass  # clients that give up early are part of the tests

    def rule_for(self, target, path):
        if not self.rules_path or not os.path.exists(self.rules_path):
            return {}
        with open(self.rules_path, encoding="utf-8") as rules_file:
            rules = json.load(rules_file)
        key = target if target in rules else path
        rule = rules.get(key, {})
        if "times" in rule:
            with self.rule_uses_lock:
                counter = (key, rule.get("serial"))
                used = self.rule_uses.get(counter, 0)
                self.rule_uses[counter] = used + 1
            if used >= rule["times"]:
                return {}
        return rule

    def record(self, entry):
        if not self.log_path:
            return
        line = json.dumps(entry) + "\n"
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log_file:
            log_file.write(line)
            log_file.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A head and a small body sent apart must not wait for the client's delayed ACK.
    disable_nagle_algorithm = True
    def version_string(self):
        return "ReleaseHost"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.serve(send_body=True)

    def do_HEAD(self):
        self.serve(send_body=False)

    def serve(self, send_body):
        self.close_connection = not self.server.keep_alive
        self.server.record({
            "method": self.command,
            "target": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
        })
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        rule = self.server.rule_for(self.path, path)

        body = None
        if "body" in rule:
            body = rule["body"].encode("utf-8")
        elif "body_hex" in rule:
            body = bytes.fromhex(rule["body_hex"])
        file_path = None if body is not None else self.file_for(path)
        if body is None and file_path is None:
            status = rule.get("status", 404)
            body = b""
        else:
            status = rule.get("status", 200)
        size = len(body) if body is not None else os.path.getsize(file_path)

        if rule.get("delay_seconds"):
            time.sleep(rule["delay_seconds"])
        self.send_response(status)
        length = rule.get("content_length", size)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        if not self.server.keep_alive:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if not send_body:
            return
        source = io.BytesIO(body) if body is not None else open(file_path, "rb")
        try:
            with source:
                if "reset_after_bytes" in rule:
                    self.wfile.write(source.read(rule["reset_after_bytes"]))
                    self.wfile.flush()
                    self.reset_connection()
                    return
                if rule.get("stall_seconds"):
                    self.wfile.write(source.read(rule.get("stall_after_bytes", 0)))
                    self.wfile.flush()
                    time.sleep(rule["stall_seconds"])
                shutil.copyfileobj(source, self.wfile, CHUNK)
                self.wfile.flush()
        except (ssl.SSLError, OSError):
            pass  # the client stopped reading

    def reset_connection(self):
        # A zero linger time makes the close send a reset instead of an orderly end.
        self.close_connection = True
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.connection.close()

    def file_for(self, path):
        candidate = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not candidate.startswith(self.server.root + os.sep) or not os.path.isfile(candidate):
            return None
        return candidate


def watch(deadline):
    parent = os.getppid()
    end = time.monotonic() + deadline
    while time.monotonic() < end and os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser(description="Local release host for tests.")
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--plain-http", action="store_true")
    parser.add_argument("--rules")
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--deadline", type=float, default=600)
    # Benchmarks only: connections stay open between requests, as a CDN keeps them.
    parser.add_argument("--keep-alive", action="store_true")
    args = parser.parse_args()

    tls = None
    if not args.plain_http:
        if not args.cert or not args.key:
            parser.error("--cert and --key are required unless --plain-http is given")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)

    threading.Thread(target=watch, args=(args.deadline,), daemon=True).start()
    host = ReleaseHost(args.port, args.root, tls, args.rules, args.log, args.keep_alive)
    print(host.server_address[1], flush=True)
    host.serve_forever()


if __name__ == "__main__":
    main()

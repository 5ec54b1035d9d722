#!/usr/bin/env python3
"""A scripted HTTPS service for tests (Python 3 standard library only).

Start:
    https_service.py --cert server.pem --key server.key
                     [--bind 127.0.0.1] [--port 0] [--port-file FILE]
                     [--routes routes.json] [--log requests.jsonl]
                     [--static DIR] [--control] [--verbose] [--plain-port PORT]

  --bind/--port   where to listen; port 0 picks a free port, 443 works when run as root.
                  An address with a ":" listens on IPv6.
  --plain-port    also listen for plain HTTP on that port of the same address, with the same
                  routes, files and request log (a page served over http, not https).
  --port-file     the chosen port is written there (atomically) once the server listens;
                  the line "listening on ADDR:PORT" also goes to standard output.
  --routes        a JSON file telling what to answer, re-read whenever it changes (write it
                  to a temporary name and rename it over the old one).
  --log           every request is appended as one JSON line once it has been read, before
                  it is answered:
                    {"seq": 1, "time": 1700000000.1, "client": "127.0.0.1", "method": "POST",
                     "scheme": "https", "host": "app.brenk.example", "path": "/api/x?y=1",
                     "headers": [["Content-Type", "application/json"], ...],  (as UTF-8)
                     "body": "<text, undecodable bytes replaced>", "body_b64": "<exact bytes>",
                     "in_flight": 1}
                  in_flight counts the requests being answered at that moment, this one
                  included (an answer ends when it has been sent or the client has gone).
  --static        files served for GET/HEAD when no route matches (index.html for "/...").
  --control       enables the control paths under /__service__/ (never recorded):
                    GET  /__service__/requests  the recorded requests as one JSON array
                    POST /__service__/routes    replaces the routes with the posted document
                    POST /__service__/reset     forgets the recorded requests and the routes

Routes document:
    {
      "routes": {
        "/api/sso/ticket": {"status": 200, "json": {"ticket": "..."}},
        "/app/qev": {"file": "panel.html"},
        "www.brenk.example/": {"redirect": "https://app.brenk.example/app/qev"},
        "/assets/*": {"file_dir": "assets"},
        "/flaky": {"sequence": [{"status": 500}, {"status": 200, "body": "ok"}]}
      },
      "default": {"status": 404, "body": "not found"},
      "stall_handshake": false
    }

  A key is a path ("/p"), a path and query ("/p?q=1") or a host and path ("host/p"); a key
  ending in "*" matches every path with that prefix (the longest such key wins). The exact
  keys are tried first: host+path+query, path+query, host+path, path.

  An answer may hold:
    status        HTTP status (200; 302 with "redirect")
    body          text body;  json: any JSON value, sent compact;  body_b64: exact bytes
    file          a file, relative to --static (or absolute);  file_dir: a directory from
                  which the part of the path after a "*" key's prefix is served
    content_type  the Content-Type (guessed from the file name or the kind of body otherwise)
    headers       {"Name": "value"} or [["Name", "value"], ...], sent as given
    redirect      a Location value (status 302 unless "status" says otherwise)
    delay         seconds to wait after reading the request, before the status line
    trickle       seconds over which the body is sent, in small pieces, after the headers
    hang_body     true: send the status and headers, then never the body
    silent        true: read the request and never answer (until the client goes away)
    close         true: close the connection after the answer
    sequence      a list of answers used one after another by successive requests to this
                  route; the last one repeats. Counting restarts when the routes change.
  "stall_handshake": true makes every new connection hang before the TLS handshake: the
  service accepts the connection and never says a word.
"""

import argparse
import base64
import json
import mimetypes
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL_PREFIX = "/__service__/"


class State:
    def __init__(self, routes_path, log_path, static_dir):
        self.lock = threading.Lock()
        self.routes_path = routes_path
        self.log_path = log_path
        self.static_dir = static_dir
        self.routes_key = None
        self.doc = {}
        self.counters = {}
        self.requests = []
        self.seq = 0
        self.in_flight = 0
        self.stopping = threading.Event()

    def set_doc(self, doc):
        with self.lock:
            self.doc = doc if isinstance(doc, dict) else {}
            self.counters = {}

    def current(self):
        """The routes document, re-read from its file when that changed."""
        with self.lock:
            if self.routes_path:
                try:
                    st = os.stat(self.routes_path)
                    key = (st.st_ino, st.st_mtime_ns, st.st_size)
                except OSError:
                    key = None
                if key != self.routes_key:
                    self.routes_key = key
                    self.counters = {}
                    self.doc = {}
                    if key is not None:
                        try:
                            with open(self.routes_path, "rb") as f:
                                doc = json.loads(f.read().decode("utf-8"))
                            self.doc = doc if isinstance(doc, dict) else {}
                        except (OSError, ValueError) as e:
                            print("routes file unreadable: %s" % e, file=sys.stderr)
            return self.doc

    def record(self, entry):
        with self.lock:
            self.seq += 1
            self.in_flight += 1
            entry = dict(seq=self.seq, in_flight=self.in_flight, **entry)
            self.requests.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")
                    f.flush()

    def answered(self):
        with self.lock:
            self.in_flight -= 1

    def reset(self):
        with self.lock:
            self.requests = []
            self.doc = {}
            self.counters = {}
            if self.log_path:
                open(self.log_path, "w").close()

    def next_in_sequence(self, key, rule):
        seq = rule.get("sequence")
        if not isinstance(seq, list) or not seq:
            return rule
        with self.lock:
            n = self.counters.get(key, 0)
            self.counters[key] = n + 1
        return seq[min(n, len(seq) - 1)]


def as_text(header_value):
    """A header as the client sent it: its bytes read as UTF-8 (http.server reads latin-1)."""
    try:
        return header_value.encode("latin-1").decode("utf-8", "replace")
    except UnicodeEncodeError:
        return header_value


def find_route(doc, host, path):
    routes = doc.get("routes") or {}
    bare = path.split("?", 1)[0]
    for key in (host + path, path, host + bare, bare):
        if key in routes:
            return key, routes[key], ""
    best = None
    for key in routes:
        if not key.endswith("*"):
            continue
        prefix = key[:-1]
        for candidate in (host + bare, bare):
            if candidate.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
                best = (prefix, key, candidate[len(prefix):])
    if best:
        return best[1], routes[best[1]], best[2]
    return None, None, ""


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrenkTestService/1"
    sys_version = ""

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("https_service: " + (fmt % args) + "\n")

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            out = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        body = self.read_body()
        raw_host = self.headers.get("Host") or ""
        host = raw_host.split("]")[0] + "]" if raw_host.startswith("[") else raw_host.split(":")[0]
        state = self.server.state
        if self.server.control and self.path.startswith(CONTROL_PREFIX):
            return self.control(body)
        state.record(dict(
            time=time.time(), client=self.client_address[0], method=self.command,
            scheme="https" if self.server.tls else "http", host=host, path=self.path, headers=[[k, as_text(v)] for k, v in self.headers.items()],
            body=body.decode("utf-8", "replace"),
            body_b64=base64.b64encode(body).decode("ascii")))
        doc = state.current()
        key, rule, rest = find_route(doc, host, self.path)
        if rule is None:
            if self.command in ("GET", "HEAD") and state.static_dir:
                rule = self.static_spec(self.path.split("?", 1)[0])
            if rule is None:
                rule = doc.get("default") or {"status": 404, "body": "not found\n"}
            key = "\0default"
        rule = state.next_in_sequence(key, rule)
        try:
            self.answer(rule, rest)
        finally:
            state.answered()

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_HEAD = handle_any

    def static_spec(self, path):
        rel = path.lstrip("/")
        if rel == "" or rel.endswith("/"):
            rel += "index.html"
        full = os.path.realpath(os.path.join(self.server.state.static_dir, rel))
        root = os.path.realpath(self.server.state.static_dir)
        if (full == root or full.startswith(root + os.sep)) and os.path.isfile(full):
            return {"file": full}
        return None

    def control(self, body):
        state = self.server.state
        what = self.path[len(CONTROL_PREFIX):].split("?", 1)[0]
        if what == "requests" and self.command == "GET":
            with state.lock:
                data = json.dumps(state.requests).encode()
            return self.send_simple(200, data, "application/json")
        if what == "routes" and self.command == "POST":
            try:
                state.set_doc(json.loads(body.decode("utf-8")))
            except ValueError:
                return self.send_simple(400, b"bad routes\n", "text/plain")
            return self.send_simple(204, b"", None)
        if what == "reset" and self.command == "POST":
            state.reset()
            return self.send_simple(204, b"", None)
        return self.send_simple(404, b"unknown control\n", "text/plain")

    def send_simple(self, status, data, ctype):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def wait(self, seconds):
        return not self.server.state.stopping.wait(seconds)

    def hold(self):
        """Keeps the connection open, saying nothing, until the peer leaves."""
        conn = self.connection
        conn.settimeout(0.5)
        while not self.server.state.stopping.is_set():
            try:
                if not conn.recv(1):
                    break
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                break
        self.close_connection = True

    def answer(self, rule, rest):
        if not isinstance(rule, dict):
            rule = {"status": 500, "body": "bad route\n"}
        if rule.get("silent"):
            return self.hold()
        if rule.get("delay") and not self.wait(float(rule["delay"])):
            return
        status = int(rule.get("status", 302 if "redirect" in rule else 200))
        data, ctype = b"", None
        if "json" in rule:
            data = json.dumps(rule["json"], separators=(",", ":"), ensure_ascii=False).encode()
            ctype = "application/json"
        elif "body_b64" in rule:
            data = base64.b64decode(rule["body_b64"])
            ctype = "application/octet-stream"
        elif "body" in rule:
            data = str(rule["body"]).encode("utf-8")
            ctype = "text/plain; charset=utf-8"
        elif "file" in rule or "file_dir" in rule:
            name = rule["file"] if "file" in rule else os.path.join(rule["file_dir"], rest)
            base = self.server.state.static_dir or os.getcwd()
            full = name if os.path.isabs(name) else os.path.join(base, name)
            try:
                with open(full, "rb") as f:
                    data = f.read()
                ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
                if ctype.startswith("text/") or ctype.endswith("javascript"):
                    ctype += "; charset=utf-8"
            except OSError:
                status, data, ctype = 404, b"not found\n", "text/plain"
        ctype = rule.get("content_type", ctype)
        headers = rule.get("headers") or {}
        headers = list(headers.items()) if isinstance(headers, dict) else headers
        names = {str(k).lower() for k, _ in headers}

        self.send_response(status)
        if "redirect" in rule:
            self.send_header("Location", rule["redirect"])
        if ctype and "content-type" not in names:
            self.send_header("Content-Type", ctype)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(data)))
        for k, v in headers:
            self.send_header(str(k), str(v))
        if rule.get("close"):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        if self.command == "HEAD":
            return
        if rule.get("hang_body"):
            return self.hold()
        trickle = float(rule.get("trickle") or 0)
        if trickle > 0 and data:
            pieces = max(1, min(len(data), int(trickle * 10)))
            step = len(data) / pieces
            for i in range(pieces):
                if not self.wait(trickle / pieces):
                    return
                self.wfile.write(data[int(i * step):int((i + 1) * step)])
                self.wfile.flush()
        else:
            self.wfile.write(data)
            self.wfile.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False  # held and kept-alive connections must not delay the exit
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, tls, state, control, verbose):
        self.address_family = socket.AF_INET6 if ":" in addr[0] else socket.AF_INET
        self.tls = tls
        self.state = state
        self.control = control
        self.verbose = verbose
        super().__init__(addr, Handler)

    def finish_request(self, request, client_address):
        # Runs on the connection's own thread: a slow or stalled handshake holds only it.
        if self.state.current().get("stall_handshake"):
            request.settimeout(0.5)
            while not self.state.stopping.is_set():
                try:
                    if not request.recv(1024):
                        break
                except socket.timeout:
                    continue
                except OSError:
                    break
            return
        if self.tls is None:
            return super().finish_request(request, client_address)
        try:
            request.settimeout(30)
            conn = self.tls.wrap_socket(request, server_side=True)
            conn.settimeout(None)
        except (OSError, ssl.SSLError) as e:
            if self.verbose:
                print("https_service: handshake failed: %s" % e, file=sys.stderr)
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)


def main():
    p = argparse.ArgumentParser(description="scripted HTTPS service for tests")
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file")
    p.add_argument("--routes")
    p.add_argument("--log")
    p.add_argument("--static")
    p.add_argument("--control", action="store_true")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--plain-port", type=int)
    a = p.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(a.cert, a.key)
    tls.set_alpn_protocols(["http/1.1"])
    state = State(a.routes, a.log, a.static)
    if a.log:
        open(a.log, "a").close()
    server = Server((a.bind, a.port), tls, state, a.control, a.verbose)
    plain = None
    if a.plain_port is not None:
        plain = Server((a.bind, a.plain_port), None, state, a.control, a.verbose)
        threading.Thread(target=plain.serve_forever, kwargs={"poll_interval": 0.2},
                         daemon=True).start()
    port = server.server_address[1]
    if a.port_file:
        tmp = a.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.rename(tmp, a.port_file)
    print("listening on %s:%d" % (a.bind, port), flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        state.stopping.set()
        server.server_close()
        if plain is not None:
            plain.shutdown()
            plain.server_close()


def on_term(*_):
    raise KeyboardInterrupt


if __name__ == "__main__":
    import signal
    signal.signal(signal.SIGTERM, on_term)
    main()

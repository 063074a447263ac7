#!/usr/bin/env python3
"""Loopback HTTP server for the exchange and updater tests.

Listens on 127.0.0.1 only, prints its port on the first line of stdout and ends
by itself after --lifetime seconds (or when stdin closes). What it answers is
chosen by the path, so one server serves a whole test:

  POST <prefix>/r/<hex>/update/CheckVersion.php   replies with the bytes <hex>
  POST <prefix>/r/<hex>/up.php                     the same (package upload)
  POST|GET /status/<code>/...                      replies with that HTTP status
  POST|GET /hang/...                               never answers
  GET /files/<name>                                a fixture archive, with its length
  GET /redirect/<name>                             302 to /files/<name>
  GET /nolength/<name>                             no Content-Length, close ends it
  GET /truncated/<name>                            full length promised, half sent
  GET /stall/<name>                                half sent, then silence
  GET /html                                        an HTML page instead of an archive

Every POST is recorded in --record (JSON lines: path, proxied, parts in order).
A request whose target is an absolute URI came through this server as a proxy
("proxy mode"); it is answered like the same path and recorded as proxied.
"""
import argparse
import base64
import http.server
import io
import json
import os
import socketserver
import sys
import threading
import time
import zipfile


def fixture_archives():
    """The update archives the tests download, built here so that hostile names
    and broken checksums need no binary files in the repository."""
    def make(entries, compression=zipfile.ZIP_DEFLATED):
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w", compression) as z:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=(2019, 9, 18, 12, 0, 0))
                info.compress_type = compression
                info.external_attr = (0o644 << 16)
                if data is None:
                    info.external_attr = (0o40755 << 16) | 0x10
                    z.writestr(info, b"")
                else:
                    z.writestr(info, data)
        return buf.getvalue()

    good = [("QIRA1", b"new program 18.9.20\n" * 50),
            ("sub/", None),
            ("sub/readme.txt", "новая версия\n".encode("utf-8")),
            ("newfile.dat", bytes(range(256)) * 8)]
    archives = {"good.zip": make(good)}
    stored = bytearray(make(good, zipfile.ZIP_STORED))
    pos = stored.find(b"new program")
    stored[pos] ^= 0x20  # damage the data, keep the recorded checksum
    archives["badcrc.zip"] = bytes(stored)
    hostile = {
        "dotdot.zip": "../evil.txt",
        "absolute.zip": "/tmp/evil.txt",
        "drive.zip": "C:\\evil.txt",
        "control.zip": "ev\x01il.txt",
        "database.zip": "data/DBQIRA1.MDB",
        "lockfile.zip": "dbqira1.LDB",
        "temptxt.zip": "TEMP.TXT",
        "settings.zip": "qira1.ini",
        "updater.zip": "Update",
    }
    for archive, name in hostile.items():
        archives[archive] = make([("QIRA1", b"new program\n"), (name, b"evil\n")])
    return archives


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def target(self):
        path, proxied = self.path, False
        if path.startswith("http://"):
            proxied = True
            path = "/" + path[len("http://"):].split("/", 1)[1] if "/" in path[len("http://"):] else "/"
        return path, proxied

    def send(self, code, body=b"", content_type="text/html", headers=None, length=True):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if body:
            self.wfile.write(body)
            self.wfile.flush()

    def hang(self):
        while True:
            time.sleep(0.05)

    def common(self, path):
        parts = path.strip("/").split("/")
        if parts[0] == "status":
            self.send(int(parts[1]), b"<html>status</html>")
            return True
        if parts[0] == "hang":
            self.hang()
        return False

    def do_GET(self):
        path, proxied = self.target()
        if self.common(path):
            return
        parts = path.strip("/").split("/")
        kind, name = parts[0], parts[-1]
        if kind == "html":
            self.send(200, b"<html><body>Service unavailable</body></html>")
            return
        data = self.server.archives.get(name)
        if data is None:
            self.send(404, b"<html>Not Found</html>")
            return
        ctype = "application/zip"
        if kind == "files":
            self.send(200, data, ctype)
        elif kind == "redirect":
            self.send(302, b"", headers={"Location": "/files/" + name})
        elif kind == "nolength":
            self.send(200, data, ctype, length=False)
        elif kind == "truncated":
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif kind == "stall":
            self.send_response(200)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.hang()
        else:
            self.send(404, b"<html>Not Found</html>")

    def do_POST(self):
        path, proxied = self.target()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else b""
        self.record(path, proxied, body)
        if self.common(path):
            return
        parts = path.strip("/").split("/")
        if "r" in parts:
            reply = bytes.fromhex(parts[parts.index("r") + 1])
            self.send(200, reply)
            return
        self.send(404, b"<html>Not Found</html>")

    def record(self, path, proxied, body):
        ctype = self.headers.get("Content-Type", "")
        boundary = None
        for item in ctype.split(";"):
            item = item.strip()
            if item.startswith("boundary="):
                boundary = item[len("boundary="):].strip('"').encode()
        parts = []
        if boundary:
            for chunk in body.split(b"--" + boundary)[1:]:
                if chunk.startswith(b"--"):
                    break
                chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
                head, _, data = chunk.partition(b"\r\n\r\n")
                data = data[:-2] if data.endswith(b"\r\n") else data
                headers = {}
                for line in head.decode("utf-8", "replace").split("\r\n"):
                    k, _, v = line.partition(":")
                    headers[k.strip().lower()] = v.strip()
                disp = headers.get("content-disposition", "")
                fields = {}
                for item in disp.split(";")[1:]:
                    k, _, v = item.strip().partition("=")
                    fields[k] = v.strip('"')
                parts.append({"name": fields.get("name"), "filename": fields.get("filename"),
                              "content_type": headers.get("content-type"),
                              "data": base64.b64encode(data).decode()})
        entry = {"path": path, "proxied": proxied, "content_type": ctype,
                 "user_agent": self.headers.get("User-Agent"), "parts": parts}
        if self.server.record:
            with self.server.lock, open(self.server.record, "a") as f:
                f.write(json.dumps(entry) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lifetime", type=float, default=60)
    ap.add_argument("--record", default="")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.archives = fixture_archives()
    server.record = args.record
    server.lock = threading.Lock()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)
    threading.Thread(target=watch_stdin, daemon=True).start()
    time.sleep(args.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()

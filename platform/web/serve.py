"""Serves a folder over HTTP on the loopback address, as the page needs (a page
opened from disk cannot load its WebAssembly). WebAssembly goes out as
application/wasm, so that the browser compiles it while it arrives.

    python3 serve.py FOLDER [PORT]      (PORT 0: any free port)

Also used by the browser tests and the benchmark, which start it in-process
with `start(folder, port)`.
"""
import functools
import http.server
import sys
import threading


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".html": "text/html; charset=utf-8",
    }
    quiet = False

    def end_headers(self):
        # A rebuilt page is picked up at the next load.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make(folder, port, quiet=False):
    handler = functools.partial(type("QuietHandler" if quiet else "LoudHandler", (Handler,), {"quiet": quiet}),
                                directory=folder)
    return Server(("127.0.0.1", port), handler)


def start(folder, port=0):
    """Serves `folder` from a background thread; returns the server (its
    address is server.server_address; server.shutdown() stops it)."""
    server = make(folder, port, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py FOLDER [PORT]")
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8000
    server = make(folder, port)
    print("Quillet in the browser: http://127.0.0.1:%d/" % server.server_address[1])
    print("serving the site folder %s (Ctrl-C stops)" % folder, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()

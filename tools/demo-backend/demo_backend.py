#!/usr/bin/env python3
"""Development backend for quarn_redis_ui, on top of a real Redis server.

Serves newline-delimited JSON-RPC 2.0 on a Unix socket: one request line per
connection, one reply line, then the connection is closed. Every method the UI calls
is answered from the Redis server at --redis-socket. With QUARN_DEMO_SECRET set the UI
asks for that secret at login; without it, login is off.

Python 3 standard library only. Each connection is served on its own thread.
"""

import argparse
import json
import os
import signal
import socketserver
import sys

# Keep the checkout clean: no __pycache__ beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import methods  # noqa: E402
import resp  # noqa: E402

SECRET_VARIABLE = "QUARN_DEMO_SECRET"
MAX_REQUEST_BYTES = 16 * 1024 * 1024


def error_reply(request_id, code, message):
    return {"error": {"code": code, "message": message}, "id": request_id, "jsonrpc": "2.0"}


def answer(handlers, line: bytes):
    """The reply object for one request line."""
    try:
        request = json.loads(line.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as err:
        return error_reply(None, -32700, "Parse error: %s" % err)
    if not isinstance(request, dict) or not isinstance(request.get("method"), str):
        return error_reply(None, -32600, "Invalid Request")
    request_id = request.get("id")
    handler = handlers.get(request["method"])
    if handler is None:
        return error_reply(request_id, -32601, "Method not found: %s" % request["method"])
    try:
        result = handler(request.get("params", {}))
    except methods.RpcError as err:
        return error_reply(request_id, err.code, err.message)
    except (OSError, resp.ConnectionLost) as err:
        return error_reply(request_id, methods.SERVER_ERROR, "Redis connection failed: %s" % err)
    except Exception as err:  # a fault in one call must not take the backend down
        return error_reply(request_id, -32603, "Internal error: %s" % err)
    return {"id": request_id, "jsonrpc": "2.0", "result": result}


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        line = self.rfile.readline(MAX_REQUEST_BYTES)
        if not line.strip():
            return
        reply = answer(self.server.handlers, line)
        self.wfile.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")


class Server(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--socket", required=True, help="Unix socket to serve on")
    parser.add_argument("--redis-socket", required=True, help="Unix socket of redis-server")
    args = parser.parse_args()

    secret = os.environ.get(SECRET_VARIABLE) or None
    handlers = methods.table(methods.Methods(args.redis_socket, secret))
    if os.path.exists(args.socket):
        os.unlink(args.socket)
    old_umask = os.umask(0o077)  # the socket is for this user only
    server = Server(args.socket, Handler)
    os.umask(old_umask)
    server.handlers = handlers
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("demo backend on %s (redis at %s, login %s)"
          % (args.socket, args.redis_socket, "on" if secret else "off"), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
        try:
            os.unlink(args.socket)
        except OSError:
            pass


if __name__ == "__main__":
    main()

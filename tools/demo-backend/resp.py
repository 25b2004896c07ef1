"""A small RESP2 client for a Redis server on a Unix socket.

Replies come back as Python values: bytes for simple and bulk strings, int for
integers, None for a nil bulk or array, list for arrays, and RedisError for error
replies. Simple strings are wrapped in Status so they can be told from bulk strings.
One Connection belongs to one thread.
"""

import socket


class RedisError:
    """An error reply (-ERR ...): a value, not an exception."""

    def __init__(self, message: bytes):
        self.message = message


class Status(bytes):
    """A simple-string reply (+OK)."""


class ConnectionLost(Exception):
    """The server closed the connection or sent bytes that are not RESP."""


def encode_command(args):
    """The RESP array of bulk strings for one command."""
    out = [b"*%d\r\n" % len(args)]
    for arg in args:
        if isinstance(arg, str):
            arg = arg.encode("utf-8", "surrogateescape")
        out.append(b"$%d\r\n%s\r\n" % (len(arg), arg))
    return b"".join(out)


class Connection:
    def __init__(self, path: str, timeout: float = 30.0):
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._sock.settimeout(timeout)
        try:
            self._sock.connect(path)
        except OSError:
            self._sock.close()
            raise
        self._buf = bytearray()

    def close(self):
        self._sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, payload: bytes):
        self._sock.sendall(payload)

    def call(self, *args):
        self.send(encode_command(args))
        return self.read_reply()

    def _fill(self):
        chunk = self._sock.recv(65536)
        if not chunk:
            raise ConnectionLost("Server closed the connection")
        self._buf += chunk

    def _line(self) -> bytes:
        while True:
            end = self._buf.find(b"\r\n")
            if end >= 0:
                line = bytes(self._buf[:end])
                del self._buf[: end + 2]
                return line
            self._fill()

    def _exact(self, n: int) -> bytes:
        while len(self._buf) < n + 2:
            self._fill()
        data = bytes(self._buf[:n])
        del self._buf[: n + 2]
        return data

    def read_reply(self):
        line = self._line()
        if not line:
            raise ConnectionLost("Protocol error: empty line")
        kind, rest = line[:1], line[1:]
        if kind == b"+":
            return Status(rest)
        if kind == b"-":
            return RedisError(rest)
        if kind == b":":
            return int(rest)
        if kind == b"$":
            n = int(rest)
            return None if n < 0 else self._exact(n)
        if kind == b"*":
            n = int(rest)
            return None if n < 0 else [self.read_reply() for _ in range(n)]
        raise ConnectionLost("Protocol error: unexpected reply type %r" % kind)

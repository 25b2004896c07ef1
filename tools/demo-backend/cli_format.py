"""Renders Redis replies and splits command lines the way redis-cli does in a terminal.

`split_args` follows redis-cli's quoting rules (blanks separate arguments, "double
quotes" take \\n \\r \\t \\b \\a \\\\ \\" and \\xHH escapes, 'single quotes' take only \\').
`render` turns a reply from resp.py into the familiar text: OK, (integer) 3, "v",
(nil), (error) ERR ..., numbered and indented arrays.
"""

from resp import RedisError, Status

_ESCAPES = {ord("n"): b"\n", ord("r"): b"\r", ord("t"): b"\t", ord("b"): b"\b",
            ord("a"): b"\a"}
_HEX = b"0123456789abcdefABCDEF"
_BLANKS = b" \t\r\n\v\f"


class SplitError(Exception):
    pass


def split_args(line: str):
    """The arguments (bytes) of one command line; SplitError on unbalanced quotes."""
    data = line.encode("utf-8", "surrogateescape")
    args = []
    i, n = 0, len(data)
    while True:
        while i < n and data[i] in _BLANKS:
            i += 1
        if i >= n:
            return args
        current = bytearray()
        quote_char = None
        while True:
            if quote_char is None:
                if i >= n or data[i] in _BLANKS:
                    break
                if data[i] in b"\"'":
                    quote_char = data[i]
                else:
                    current.append(data[i])
                i += 1
                continue
            if i >= n:
                raise SplitError("unbalanced quotes")
            c = data[i]
            if quote_char == ord('"') and c == ord("\\") and i + 3 < n \
                    and data[i + 1] == ord("x") and data[i + 2] in _HEX and data[i + 3] in _HEX:
                current.append(int(data[i + 2:i + 4], 16))
                i += 4
            elif quote_char == ord('"') and c == ord("\\") and i + 1 < n:
                current += _ESCAPES.get(data[i + 1], bytes([data[i + 1]]))
                i += 2
            elif quote_char == ord("'") and c == ord("\\") and i + 1 < n \
                    and data[i + 1] == ord("'"):
                current.append(ord("'"))
                i += 2
            elif c == quote_char:
                if i + 1 < n and data[i + 1] not in _BLANKS:
                    raise SplitError("closing quote must be followed by a space")
                i += 1
                break
            else:
                current.append(c)
                i += 1
        args.append(bytes(current))


def quote(data: bytes) -> str:
    """A bulk string between double quotes, non-printable bytes escaped."""
    out = ['"']
    for b in data:
        c = chr(b)
        if c in '\\"':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif c == "\a":
            out.append("\\a")
        elif c == "\b":
            out.append("\\b")
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\x%02x" % b)
    out.append('"')
    return "".join(out)


def _render(reply, prefix: str) -> str:
    if isinstance(reply, RedisError):
        return "(error) " + reply.message.decode("utf-8", "replace") + "\n"
    if isinstance(reply, Status):
        return reply.decode("utf-8", "replace") + "\n"
    if isinstance(reply, int):
        return "(integer) %d\n" % reply
    if isinstance(reply, bytes):
        return quote(reply) + "\n"
    if reply is None:
        return "(nil)\n"
    if not reply:
        return "(empty array)\n"
    width = len(str(len(reply)))
    inner = prefix + " " * (width + 2)
    parts = []
    for index, element in enumerate(reply, start=1):
        lead = "" if index == 1 else prefix
        parts.append("%s%*d) " % (lead, width, index) + _render(element, inner))
    return "".join(parts)


# Commands whose text replies are meant for people: redis-cli prints them as they are,
# not quoted.
_READABLE = {
    (b"INFO",), (b"LOLWUT",),
    (b"CLIENT", b"LIST"), (b"CLIENT", b"INFO"),
    (b"CLUSTER", b"NODES"), (b"CLUSTER", b"INFO"),
    (b"MEMORY", b"DOCTOR"), (b"MEMORY", b"MALLOC-STATS"),
    (b"LATENCY", b"DOCTOR"), (b"LATENCY", b"GRAPH"),
    (b"DEBUG", b"HTSTATS"),
}


def readable_text(args) -> bool:
    """Whether a text reply to this command is shown as it is."""
    upper = [a.upper() for a in args[:2]]
    return tuple(upper[:1]) in _READABLE or tuple(upper) in _READABLE


def render(reply, readable: bool = False) -> str:
    """The redis-cli text of one reply, without the closing line feed."""
    if readable and isinstance(reply, bytes) and not isinstance(reply, Status):
        return reply.decode("utf-8", "replace").replace("\r\n", "\n").rstrip("\n")
    return _render(reply, "").rstrip("\n")

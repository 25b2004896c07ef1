"""The backend methods the admin UI calls, served from a real Redis server.

Each method takes the request's params and returns the JSON-RPC result, or raises
RpcError, which the server turns into an error reply. Every call opens its own Redis
connection, so a call shares nothing with other calls and methods may run on any
number of threads at once.
"""

import hmac
import time

import resp
from cli_format import SplitError, readable_text, render, split_args

# The most PINGs one perf.batch_native call runs, so a mistyped count cannot keep the
# demo busy for hours.
MAX_NATIVE_COUNT = 10_000_000


class RpcError(Exception):
    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code
        self.message = message


INVALID_PARAMS = -32602
SERVER_ERROR = -32000


def _object(params):
    return params if isinstance(params, dict) else {}


def _ms_since(start: float) -> float:
    return (time.perf_counter() - start) * 1000.0


class Methods:
    def __init__(self, redis_socket: str, secret):
        self.redis_socket = redis_socket
        self.secret = secret  # None: no login

    def _connect(self):
        try:
            return resp.Connection(self.redis_socket)
        except OSError as err:
            raise RpcError(SERVER_ERROR, "Could not connect to Redis at %s: %s"
                           % (self.redis_socket, err.strerror or err)) from None

    # rpc.health: whether the UI must ask for a secret.
    def health(self, params):
        return {"auth_required": self.secret is not None, "status": "ok"}

    # auth.validate: constant-time comparison with the configured secret.
    def validate(self, params):
        secret = _object(params).get("secret")
        if self.secret is None or not isinstance(secret, str):
            return {"valid": False}
        valid = hmac.compare_digest(secret.encode("utf-8", "surrogateescape"),
                                    self.secret.encode("utf-8", "surrogateescape"))
        return {"valid": valid}

    def _info_text(self, conn) -> str:
        reply = conn.call("INFO", "everything")
        if isinstance(reply, resp.RedisError):
            reply = conn.call("INFO")
        if isinstance(reply, resp.RedisError):
            raise RpcError(SERVER_ERROR, reply.message.decode("utf-8", "replace"))
        return reply.decode("utf-8", "replace")

    # redis.info: INFO, section by section, as an object of objects.
    def info(self, params):
        with self._connect() as conn:
            text = self._info_text(conn)
        sections, current = {}, None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("# "):
                current = sections.setdefault(line[2:].strip(), {})
            elif line and current is not None and ":" in line:
                key, value = line.split(":", 1)
                current[key] = value
        return sections

    # redis.database_list: every configured database with its keyspace figures.
    def database_list(self, params):
        with self._connect() as conn:
            reply = conn.call("CONFIG", "GET", "databases")
            count = 16
            if isinstance(reply, list) and len(reply) == 2:
                count = int(reply[1])
            keyspace = conn.call("INFO", "keyspace")
        figures = {}
        if isinstance(keyspace, bytes):
            for line in keyspace.decode().splitlines():
                if line.startswith("db") and ":" in line:
                    name, values = line.split(":", 1)
                    pairs = dict(p.split("=", 1) for p in values.split(",") if "=" in p)
                    figures[int(name[2:])] = pairs
        databases = []
        for index in range(count):
            pairs = figures.get(index, {})
            databases.append({
                "index": index,
                "name": "db%d" % index,
                "keys": int(pairs.get("keys", 0)),
                "expires": int(pairs.get("expires", 0)),
                "avg_ttl": int(pairs.get("avg_ttl", 0)),
            })
        return {"databases": databases}

    # redis.exec: one command per line, run in order on one connection, rendered as
    # redis-cli renders them. Several lines give a transcript ("> command", reply).
    def exec(self, params):
        command = _object(params).get("command")
        if not isinstance(command, str):
            raise RpcError(INVALID_PARAMS, "params.command must be a string")
        lines = [line.rstrip("\r") for line in command.split("\n") if line.strip()]
        if not lines:
            return {"display": "(error) ERR empty command", "elapsed_ms": 0, "error": True}
        start = time.perf_counter()
        failed = False
        out = []
        try:
            conn = resp.Connection(self.redis_socket)
        except OSError as err:
            return {"display": "Could not connect to Redis at %s: %s"
                    % (self.redis_socket, err.strerror or err),
                    "elapsed_ms": 0, "error": True}
        with conn:
            for line in lines:
                text, bad, usable = _run_line(conn, line)
                failed = failed or bad
                if len(lines) > 1:
                    out.append("> " + line.strip())
                out.append(text)
                if not usable:
                    break
        return {"display": "\n".join(out), "elapsed_ms": int(_ms_since(start)), "error": failed}

    # perf.batch: the commands sent in one pipeline, replies read afterwards.
    def batch(self, params):
        commands = _object(params).get("commands")
        if not isinstance(commands, list) or not all(isinstance(c, str) for c in commands):
            raise RpcError(INVALID_PARAMS, "params.commands must be a list of strings")
        encoded = []
        for position, command in enumerate(commands, start=1):
            try:
                args = split_args(command)
            except SplitError:
                raise RpcError(INVALID_PARAMS, "command %d: Invalid argument(s)" % position)
            if not args:
                raise RpcError(INVALID_PARAMS, "command %d is empty" % position)
            encoded.append(resp.encode_command(args))
        with self._connect() as conn:
            start = time.perf_counter()
            conn.send(b"".join(encoded))
            errors = sum(isinstance(conn.read_reply(), resp.RedisError) for _ in encoded)
            elapsed = _ms_since(start)
        return _timing({"count": len(encoded), "errors": errors}, len(encoded), elapsed)

    # perf.batch_native: `count` PINGs, `batch_size` per pipeline.
    def batch_native(self, params):
        params = _object(params)
        count, batch_size = params.get("count"), params.get("batch_size")
        for name, value in (("count", count), ("batch_size", batch_size)):
            if not isinstance(value, int) or isinstance(value, bool) or value < 0:
                raise RpcError(INVALID_PARAMS, "params.%s must be an unsigned integer" % name)
        if batch_size == 0:
            raise RpcError(INVALID_PARAMS, "batch_size must be at least 1")
        if count > MAX_NATIVE_COUNT:
            raise RpcError(INVALID_PARAMS, "count must be at most %d" % MAX_NATIVE_COUNT)
        ping = resp.encode_command([b"PING"])
        batches = 0
        with self._connect() as conn:
            start = time.perf_counter()
            left = count
            while left:
                size = min(batch_size, left)
                conn.send(ping * size)
                for _ in range(size):
                    conn.read_reply()
                left -= size
                batches += 1
            elapsed = _ms_since(start)
        return _timing({"batch_size": batch_size, "batches": batches, "count": count},
                       count, elapsed)

    def discover(self, params):
        return {"methods": DISCOVERY}


def _run_line(conn, line):
    """Runs one command line: (rendered reply, failed, connection still usable)."""
    try:
        args = split_args(line)
    except SplitError:
        return "Invalid argument(s)", True, True
    try:
        reply = conn.call(*args)
    except (OSError, resp.ConnectionLost) as err:
        return "Error: %s" % (getattr(err, "strerror", None) or err), True, False
    return render(reply, readable_text(args)), isinstance(reply, resp.RedisError), True


def _timing(result, operations, elapsed_ms):
    result["elapsed_ms"] = round(elapsed_ms, 3)
    result["ops_per_sec"] = round(operations * 1000.0 / elapsed_ms) if elapsed_ms > 0 else 0
    return result


def _param(name, schema, required=True):
    return {"name": name, "schema": schema, "required": required}


_UINT = {"type": "integer", "minimum": 0}

# The methods offered to tools. auth.validate is left out: it serves the login only.
DISCOVERY = [
    {"name": "rpc.health", "summary": "Backend status and whether a secret is required",
     "params": []},
    {"name": "rpc.discover", "summary": "This list of methods", "params": []},
    {"name": "redis.info", "summary": "Redis INFO, grouped by section", "params": []},
    {"name": "redis.database_list", "summary": "Databases with their key counts",
     "params": []},
    {"name": "redis.exec",
     "summary": "Run Redis commands (one per line) and render the replies like redis-cli",
     "params": [_param("command", {"type": "string"})]},
    {"name": "perf.batch", "summary": "Run commands in one pipeline and time them",
     "params": [_param("commands", {"type": "array", "items": {"type": "string"}})]},
    {"name": "perf.batch_native", "summary": "Run COUNT PINGs in pipelines of BATCH_SIZE",
     "params": [_param("count", _UINT), _param("batch_size", _UINT)]},
]


def table(methods: Methods):
    """Method name to bound handler."""
    return {
        "rpc.health": methods.health,
        "rpc.discover": methods.discover,
        "auth.validate": methods.validate,
        "redis.info": methods.info,
        "redis.database_list": methods.database_list,
        "redis.exec": methods.exec,
        "perf.batch": methods.batch,
        "perf.batch_native": methods.batch_native,
    }

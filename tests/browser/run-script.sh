#!/usr/bin/env bash
# Checks scripts/run as a user meets it: on a port that is taken it says so and starts
# nothing; otherwise it prints its banner once the UI answers on the port, and SIGINT or
# SIGTERM sent to the script's pid (not from a terminal) stops the whole stack.
#   tests/browser/run-script.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d /tmp/quarn-run-test-XXXXXX)
holder=
script=
finish() {
  if [ -n "$script" ]; then kill -TERM "$script" 2>/dev/null || true; fi
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
failures=0
fail() {
  echo "not ok - $*" >&2
  failures=$((failures + 1))
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Job control gives the script its own process group and leaves SIGINT to it: a shell
# would otherwise start a background command with SIGINT ignored, and bash cannot trap a
# signal ignored on entry.
set -m

start_script() {  # port out err
  TMPDIR=$work/tmp QUARN_DEMO_PORT=$1 BUILD_DIR=$build "$root/scripts/run" >"$2" 2>"$3" &
  script=$!
}

gone() {  # pid
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

mkdir -p "$work/tmp"

# 1. A port that is taken: an error naming it, no banner, nothing left running.
port=$(free_port)
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(); time.sleep(120)' "$port" &
holder=$!
for ((i = 0; i < 50; i++)); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
start_script "$port" "$work/out" "$work/err"
status=0
wait "$script" || status=$?
script=
[ "$status" -ne 0 ] || fail "port in use: scripts/run exited 0"
grep -q "Quarn Redis UI: http" "$work/out" && fail "port in use: the banner was printed"
grep -q "cannot listen on 127.0.0.1:$port" "$work/err" || fail "port in use: no error naming the port"
grep -qi "address already in use" "$work/err" || fail "port in use: the cause is not given"
[ -z "$(ls -A "$work/tmp")" ] || fail "port in use: the run left $(ls "$work/tmp") behind"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=
[ "$failures" -eq 0 ] && echo "ok - a port in use is reported before the banner and nothing starts"

# 2. and 3. The banner comes once the UI answers; each signal stops the whole stack.
for signal in INT TERM; do
  before=$failures
  port=$(free_port)
  start_script "$port" "$work/out" "$work/err"
  for ((i = 0; i < 600; i++)); do
    grep -q "Quarn Redis UI: http://127.0.0.1:$port/" "$work/out" && break
    gone "$script" && break
    sleep 0.1
  done
  if ! grep -q "Quarn Redis UI: http://127.0.0.1:$port/" "$work/out"; then
    fail "SIG$signal: no banner; stderr: $(cat "$work/err")"
    continue
  fi
  health=$(curl -s --max-time 5 "http://127.0.0.1:$port/health" || true)
  [ "$health" = '{"status":"ok"}' ] || fail "SIG$signal: /health through the port answered '$health'"
  stack=$(ls -d "$work"/tmp/quarn-ui-*)
  pids=$(cat "$stack"/*.pid)
  pids="$pids $(pgrep -P "$script" | tr '\n' ' ')"
  kill "-$signal" "$script"
  status=0
  for ((i = 0; i < 150; i++)); do
    gone "$script" && break
    sleep 0.1
  done
  if ! gone "$script"; then
    fail "SIG$signal: scripts/run still runs 15 s after the signal"
    continue
  fi
  wait "$script" || status=$?
  script=
  expected=143
  [ "$signal" = TERM ] || expected=130
  [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, not $expected"
  for pid in $pids; do
    gone "$pid" || fail "SIG$signal: process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline")) still runs"
  done
  [ ! -e "$stack" ] || fail "SIG$signal: $stack was not removed"
  curl -s --max-time 2 "http://127.0.0.1:$port/health" >/dev/null && fail "SIG$signal: the port still answers"
  [ "$failures" -eq "$before" ] && echo "ok - SIG$signal to the script's pid stops the whole stack"
done

[ "$failures" -eq 0 ] || { echo "scripts/run: $failures check(s) failed" >&2; exit 1; }

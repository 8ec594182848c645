# Sourced: start_jack_server starts a JACK server on the dummy backend (no sound hardware
# needed) unless one already answers; stop_jack_server stops the one it started.
jack_server_pid=""

start_jack_server() {
  if command -v jack_lsp >/dev/null && jack_lsp >/dev/null 2>&1; then return 0; fi
  jackd --no-realtime -d dummy -r 48000 -p 256 >/tmp/rered-jackd.log 2>&1 &
  jack_server_pid=$!
  for _ in $(seq 50); do
    if jack_lsp >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "jack server did not start; see /tmp/rered-jackd.log" >&2
  return 1
}

stop_jack_server() {
  if [ -n "$jack_server_pid" ]; then
    kill "$jack_server_pid" 2>/dev/null || true
    wait "$jack_server_pid" 2>/dev/null || true
    jack_server_pid=""
  fi
}

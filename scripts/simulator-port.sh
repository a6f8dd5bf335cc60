# Sourced by the scripts and tests that start the cutter simulator with
# --port 0: it takes a free loopback port and prints "listening on
# 127.0.0.1:PORT" once it listens.
#
#   simulator_port LOG PID
# Prints the port from the simulator's output in LOG. Returns 1 when the
# simulator (process PID) ended first, 2 when no port came within 10 s.
simulator_port() {
  local log=$1 pid=$2 port
  for _ in $(seq 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log")
    if [ -n "$port" ]; then
      echo "$port"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 2
}

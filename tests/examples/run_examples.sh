#!/usr/bin/env bash
# run_examples.sh BUILD_DIR EXAMPLES_DIR WORK_DIR JOB_FILE SANITIZE
# Installs BUILD_DIR into WORK_DIR/prefix, builds the examples against that
# prefix with find_package(ZRDevice), starts the installed simulator on a free
# loopback port and runs every example host against it, under ja_JP and en_US.
set -euo pipefail
. "$(dirname "$0")/../../scripts/simulator-port.sh"
build=$1 examples=$2 work=$3 job=$4 sanitize=${5:-OFF}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
case "$sanitize" in
  ON|on|1|TRUE|true)
    # A sanitized plug-in needs a sanitized host.
    flags=(-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined
           -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined) ;;
esac
cmake -S "$examples" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "${flags[@]}" >/dev/null
cmake --build "$work/build"
# The examples install with their translations, as a host would ship them.
cmake --install "$work/build" --prefix "$work/hosts" >/dev/null

sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
"$prefix/bin/zr-cutter-sim" --port 0 --speed-up 20 >"$work/sim.out" 2>&1 &
sim_pid=$!
port=$(simulator_port "$work/sim.out" "$sim_pid") || { echo "the simulator did not start"; cat "$work/sim.out"; exit 1; }

failures=0
expect() { # expect OUTPUT_FILE TEXT WHAT
  if ! grep -qF -- "$2" "$1"; then
    echo "FAIL: $3: no line with '$2' in:"; cat "$1"; failures=$((failures + 1))
  fi
}

# Runs one installed example under a locale; the driver takes the system locale.
run() { # run PROGRAM LANG OUTPUT_FILE
  env -u LC_ALL -u LC_MESSAGES -u LC_NUMERIC -u LANGUAGE LANG="$2" QT_QPA_PLATFORM=offscreen \
    "$1" "127.0.0.1:$port" "$job" >"$3" 2>&1 || {
    echo "FAIL: $1 under $2 exited with $?:"; cat "$3"; failures=$((failures + 1)); }
}

for program in "$work"/hosts/bin/zr-example-*; do
  name=$(basename "$program")
  run "$program" ja_JP.UTF-8 "$work/$name.ja.out"
  expect "$work/$name.ja.out" "カット速度" "$name: Japanese label under ja_JP"
  expect "$work/$name.ja.out" "link: TCP CONNECTED." "$name: link up"
  expect "$work/$name.ja.out" "job finished" "$name: job cut"
  run "$program" en_US.UTF-8 "$work/$name.en.out"
  expect "$work/$name.en.out" "Cut speed" "$name: English label under en_US"
  echo "--- $name under ja_JP"; cat "$work/$name.ja.out"
done
[ -e "$work/hosts/bin/zr-example-plugin-host" ] || { echo "FAIL: the plug-in example was not installed"; failures=$((failures + 1)); }
if [ -d "$prefix/include/ZRDevice/host" ] && [ ! -e "$work/hosts/bin/zr-example-host-library" ]; then
  echo "FAIL: the SDK has the host library, but its example was not built"; failures=$((failures + 1))
fi
exit $((failures > 0))

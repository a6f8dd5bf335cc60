#!/usr/bin/env bash
# run_packaging.sh SOURCE_DIR PACKAGE_BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 package_build=$2 work=$3
. "$source/scripts/simulator-port.sh"

for tool in dpkg-deb cpack dpkg-buildflags; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
lintian_flag=--no-lintian
command -v lintian >/dev/null && lintian_flag=

rm -rf "$work"
mkdir -p "$work"
# The package build is a build of its own, not sanitized, without tests.
env -u ZR_PLUGIN_FILE BUILD_DIR="$package_build" ZR_SKIP_SETUP=1 JOBS=4 \
  "$source/scripts/package" $lintian_flag >"$work/package.log" 2>&1 || {
  echo "FAIL: scripts/package"; tail -50 "$work/package.log"; exit 1; }
grep -E '^(E|W):' "$work/package.log" || true

root=$work/root
mkdir -p "$root"
failures=0
for name in zrdevice zrdevice-dev zrdevice-tools; do
  deb=$(ls "$package_build"/packages/${name}_*.deb 2>/dev/null | head -1)
  if [ -z "$deb" ]; then
    echo "FAIL: no package $name"; failures=$((failures + 1)); continue
  fi
  version=$(dpkg-deb -f "$deb" Version)
  expected=$(sed -n 's/^project(ZRDevice VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
  [ "$version" = "$expected" ] || { echo "FAIL: $name has version $version, not $expected"; failures=$((failures + 1)); }
  dpkg-deb -x "$deb" "$root"
done
[ "$failures" = 0 ] || exit 1
# The tools' package depends on the Qt libraries it links.
deps=$(dpkg-deb -f "$package_build"/packages/zrdevice-tools_*.deb Depends)
case "$deps" in
  *libqt6core6*zrdevice*|*zrdevice*libqt6core6*) ;;
  *) echo "FAIL: zrdevice-tools depends on: $deps"; failures=$((failures + 1)) ;;
esac

sim_pid=
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT
# Nothing of the build tree: the packaged programs find the packaged plug-in,
# libraries and translations by themselves.
clean_env=(env -u ZR_PLUGIN_FILE -u LD_LIBRARY_PATH -u LC_ALL -u LC_MESSAGES -u LANGUAGE
           QT_QPA_PLATFORM=offscreen)
"${clean_env[@]}" "$root/usr/bin/zr-cutter-sim" --port 0 --speed-up 20 >"$work/sim.out" 2>&1 &
sim_pid=$!
port=$(simulator_port "$work/sim.out" "$sim_pid") || { echo "FAIL: the packaged simulator did not start"; cat "$work/sim.out"; exit 1; }

if "${clean_env[@]}" LANG=ja_JP.UTF-8 "$root/usr/bin/zrctl" --tcp "127.0.0.1:$port" info >"$work/info.out" 2>&1; then
  grep -q "ZR-VLT6150MAXCam (simulated)" "$work/info.out" \
    || { echo "FAIL: zrctl info shows no model"; cat "$work/info.out"; failures=$((failures + 1)); }
  grep -q "機種" "$work/info.out" \
    || { echo "FAIL: zrctl shows no Japanese labels"; cat "$work/info.out"; failures=$((failures + 1)); }
else
  echo "FAIL: the packaged zrctl info exited with $?"; cat "$work/info.out"; failures=$((failures + 1))
fi
cat "$work/info.out"

# Hosts built against the packaged development files find the plug-in, show
# Japanese labels and cut a job.
if cmake -S "$source/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$root/usr" >"$work/examples.log" 2>&1 \
   && cmake --build "$work/examples" >>"$work/examples.log" 2>&1; then
  for program in "$work"/examples/*/zr-example-*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    name=$(basename "$program")
    if "${clean_env[@]}" LANG=ja_JP.UTF-8 "$program" "127.0.0.1:$port" "$source/samples/star.plt" \
         >"$work/$name.out" 2>&1; then
      for text in "カット速度" "job finished"; do
        grep -qF "$text" "$work/$name.out" \
          || { echo "FAIL: $name shows no '$text'"; cat "$work/$name.out"; failures=$((failures + 1)); }
      done
    else
      echo "FAIL: $name exited with $?"; cat "$work/$name.out"; failures=$((failures + 1))
    fi
  done
else
  echo "FAIL: building the examples against the packages"; tail -30 "$work/examples.log"; failures=$((failures + 1))
fi

# A host built with pkg-config alone: the install test's consumer checks the
# packaged plug-in's frames byte for byte.
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(dirname "$(find "$root/usr/lib" -name zrdevice.pc | head -1)")
  plugin=$(pkg-config --variable=plugin zrdevice)
  if g++ -std=c++17 -fPIC -DZR_PLUGIN_FILE="\"$plugin\"" "$source/tests/install/consumer/main.cpp" \
       $(pkg-config --cflags --libs zrdevice) -o "$work/pc-consumer" 2>"$work/pc.log"; then
    LD_LIBRARY_PATH=$(pkg-config --variable=libdir zrdevice) "$work/pc-consumer" >"$work/pc.out" 2>&1 \
      || { echo "FAIL: the pkg-config host"; cat "$work/pc.out"; failures=$((failures + 1)); }
  else
    echo "FAIL: building with pkg-config"; cat "$work/pc.log"; failures=$((failures + 1))
  fi
fi
exit $((failures > 0))

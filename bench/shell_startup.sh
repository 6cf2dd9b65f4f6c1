#!/usr/bin/env bash
# Desktop start-up to the first painted frame of the page under Xvfb (median of several starts) and
# the native process's resident memory once the page has loaded. The reference, measured in the
# same run, is browser mode: the same program, page table and bridge without a window.
# usage: shell_startup.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${SHELL_BENCH_RUNS:-5}

if [ "${2:-}" != "--inner" ]; then
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  [ "$(id -u)" -ne 0 ] || export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
  # The private bus and the display talk on standard error; the figures go to standard output.
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash "$0" "$build" --inner 2>/dev/null |
    grep -v -e '^SpiRegistry' -e '^GNOME_KEYRING'
  exit "${PIPESTATUS[0]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m}'; }

paint=()
rss=()
for i in $(seq 1 "$runs"); do
  result="$work/result-$i.json"
  POCAVEL_TEST_SELF_CHECK="$result" "$build/pocavel" 2>/dev/null &
  pid=$!
  for _ in $(seq 1 240); do [ -f "$result" ] && break; sleep 0.25; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -f "$result" ] || { echo "start $i produced no result"; exit 1; }
  paint+=("$(grep -o '"firstPaintMs": [0-9.]*' "$result" | grep -o '[0-9.]*$')")
  rss+=("$(grep -o '"residentKiB": [0-9]*' "$result" | grep -o '[0-9]*$')")
done

ref_time=()
ref_rss=()
for i in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  coproc BROWSER { exec "$build/pocavel" --browser --port 0 2>/dev/null; }
  read -r _url <&"${BROWSER[0]}"
  end=$(date +%s%N)
  ref_time+=("$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", (e - s) / 1e6}')")
  ref_rss+=("$(awk '/^VmRSS:/ {print $2}' "/proc/$BROWSER_PID/status")")
  kill -TERM "$BROWSER_PID"
  wait "$BROWSER_PID" 2>/dev/null || true
done

p=$(printf '%s\n' "${paint[@]}" | median)
r=$(printf '%s\n' "${rss[@]}" | median)
pt=$(printf '%s\n' "${ref_time[@]}" | median)
pr=$(printf '%s\n' "${ref_rss[@]}" | median)
echo "start to first paint: median ${p} ms over ${runs} starts; browser mode ready: ${pt} ms; ratio $(awk -v a="$p" -v b="$pt" 'BEGIN {printf "%.2f", a / b}')"
echo "native resident memory with the page loaded: $(awk -v k="$r" 'BEGIN {printf "%.1f", k / 1024}') MiB; browser mode: $(awk -v k="$pr" 'BEGIN {printf "%.1f", k / 1024}') MiB; ratio $(awk -v a="$r" -v b="$pr" 'BEGIN {printf "%.2f", a / b}')"

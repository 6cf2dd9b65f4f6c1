#!/usr/bin/env bash
# The command line's start: `pocavel --version` against `du --version`, median of 20 starts each in
# one run. The ratio shows what loading the program (and the libraries it links) costs before any work.
# usage: cli_startup.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${CLI_BENCH_RUNS:-20}

median_ms() {
  local times=()
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.2f", m/1000}'
}

ours=$(median_ms "$build/pocavel" --version)
ref=$(median_ms du --version)
libs=$(ldd "$build/pocavel" | wc -l)
echo "pocavel --version: median ${ours} ms over ${runs} starts (${libs} shared libraries); du --version: ${ref} ms; ratio $(awk -v a="$ours" -v b="$ref" 'BEGIN {printf "%.1f", a / b}')"

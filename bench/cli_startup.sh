#!/usr/bin/env bash
# The command line's start: `pocavel --version` and `pocavel call get_platform_info` against
# `du --version`, median of 20 starts each in one run. The ratio shows what loading the program (and
# the libraries it links) costs before any work; the goal is at most 10.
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

ref=$(median_ms du --version)
libs=$(ldd "$build/pocavel" | wc -l)
ratio() { awk -v a="$1" -v b="$ref" 'BEGIN {printf "%.1f", a / b}'; }
version=$(median_ms "$build/pocavel" --version)
info=$(median_ms "$build/pocavel" call get_platform_info)
echo "du --version: median ${ref} ms over ${runs} starts; pocavel links ${libs} shared libraries"
echo "pocavel --version: ${version} ms, ratio $(ratio "$version")"
echo "pocavel call get_platform_info: ${info} ms, ratio $(ratio "$info")"

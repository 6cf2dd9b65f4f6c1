#!/usr/bin/env bash
# The page's compressed script size and its time from navigation to the first interactive frame in
# headless Chromium, each printed as a ratio against a reference measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/ui/dist/index.html" ]; then
  (cd "$root/ui" && npm run --silent build >/dev/null)
fi
exec node "$root/bench/page_bench.mjs" "$root"

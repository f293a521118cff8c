#!/usr/bin/env bash
# The whole command-line run on N generated screenshots, cold (empty scan cache) and warm (the
# scan cache of the cold run): wall time, CPU time and peak RSS from /usr/bin/time, and where the
# time went (analysis, planning, export) from the run log's "命令行用时" line.
#
#   bench/cli_run_bench.sh [BUILD_DIR] [N]
set -euo pipefail
build="${1:-build}"
count="${2:-200}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VELMORA_APP_SUPPORT="$work/support"

/usr/bin/python3 "$here/tests/fixtures/make_screenshots.py" "$work/shots" --count "$count" >/dev/null
rm -f "$work/shots/truth.json"
for run in cold warm; do
  /usr/bin/time -f "$run: wall %e s  cpu %U+%S s  peak RSS %M KB" \
    "$build/src/app/velmora" --cli --src "$work/shots" --out "$work/out_$run" >"$work/$run.txt" 2>"$work/$run.err" ||
    { cat "$work/$run.err"; exit 1; }
  tail -1 "$work/$run.err"
  grep -h "命令行用时" "$work/support/logs/velmora.log" | tail -1 | sed "s/.*命令行用时：/  time split: /"
  grep -h "^本批合计\|^PDF" "$work/$run.txt" | sed 's/^/  /'
done

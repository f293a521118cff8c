#!/usr/bin/env bash
# Process start to the window's first paint, under Xvfb (1920 × 1200 × 24), with a 5,000-entry
# amount cache and a 5,000-entry learning profile in a private app-support folder.
#
#   bench/window_start_bench.sh BUILD_DIR [RUNS]      (default 10 runs; prints every run and the median)
#
# The program reports the wall-clock time of its first paint when VELMORA_REPORT_FIRST_PAINT is
# set, then quits; the script takes the time just before starting it. Target: median ≤ 1 s.
set -euo pipefail
build="${1:?usage: window_start_bench.sh BUILD_DIR [RUNS]}"
runs="${2:-10}"
program="$(cd "$build" && pwd)/src/app/velmora"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb missing: run scripts/setup.sh" >&2; exit 2; }

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home/Desktop" "$work/seed" "$work/runtime"
chmod 700 "$work/runtime"
python3 - "$work/seed" <<'PY'
import json, sys, hashlib
support = sys.argv[1]
cache = {}
for i in range(5000):
    digest = hashlib.md5(str(i).encode()).hexdigest()
    cache["ocr13:" + digest] = {"value": round(10 + i * 0.37, 2), "text": "-%.2f" % (10 + i * 0.37),
                                "signed": -round(10 + i * 0.37, 2), "confidence": 0.97, "alt_value": 0,
                                "mismatch": False, "fragment": "", "txn": "4200%016d" % i,
                                "when": "2026-12-%02d 12:00:00" % (1 + i % 28), "merchant": "商户%d" % i,
                                "_text": "付款金额 %.2f" % (10 + i * 0.37)}
with open(support + "/amount_cache.json", "w", encoding="utf-8") as f:
    json.dump(cache, f, ensure_ascii=False)
profile = {}
for i in range(5000):
    key = "%dx%d·H%d" % (640 + 64 * (i % 40), 1280 + 64 * (i // 40 % 40), i)
    profile[key] = {"name": "微信支付·账单详情", "count": 3, "samples": 2,
                    "offset": [0.001, -0.002, 0.0, 0.003], "size_class": "%dx%d" % (1080, 2340),
                    "paths": ["/home/u/截图/%d_%d.png" % (i, k) for k in range(3)]}
with open(support + "/ai_profile.json", "w", encoding="utf-8") as f:
    json.dump(profile, f, ensure_ascii=False, indent=2)
PY

display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

results=()
cpus=()
for ((i = 1; i <= runs; i++)); do
  # Every run starts from the same 5,000-entry files (quitting trims the amount cache).
  rm -rf "$work/support"
  cp -r "$work/seed" "$work/support"
  start=$(date +%s%N)
  line=$(env -i PATH="$PATH" DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
         VELMORA_APP_SUPPORT="$work/support" VELMORA_REPORT_FIRST_PAINT=1 QT_QPA_PLATFORM=xcb \
         "$program" 2>/dev/null | grep -m1 '^first_paint_unix_ns ')
  ended=$(date +%s%N)
  read -r _ painted _ cpu <<<"$line"
  ms=$(( (painted - start) / 1000000 ))
  whole=$(( (ended - start) / 1000000 ))
  echo "run $i: first paint ${ms} ms, process CPU until then ${cpu} ms (whole process with saving at quit ${whole} ms)"
  results+=("$ms")
  cpus+=("$cpu")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
echo "median start to first paint over $runs runs: $(median "${results[@]}") ms (target ≤ 1000 ms); median CPU until then: $(median "${cpus[@]}") ms"

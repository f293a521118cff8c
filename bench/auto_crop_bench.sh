#!/usr/bin/env bash
# Decode + auto-crop of 1080 x 2340 PNG screenshots (median per image over five repetitions) and
# the detector alone, against vipsthumbnail shrinking the same files to 720 px in one process.
# Usage: bench/auto_crop_bench.sh [BUILD_DIR]   (needs python3-pil, fonts-noto-cjk, vipsthumbnail)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The screenshot generator cycles through its phone sizes; every fifth file is 1080 x 2340.
/usr/bin/python3 "$here/tests/fixtures/make_screenshots.py" "$work/all" --count 40 --seed 11 > /dev/null
mkdir -p "$work/shots" "$work/thumbs"
for f in "$work"/all/*.png; do
  if vipsheader "$f" | grep -q ' 1080x2340 '; then cp "$f" "$work/shots/"; fi
done
files=("$work"/shots/*.png)
echo "files: ${#files[@]} of 1080 x 2340, $(du -ch "${files[@]}" | tail -1 | cut -f1) in all"
"$build/bench/velmora_crop_bench" --benchmark_min_time=0.5 "${files[@]}" 2>&1 | grep -E 'median|images'
# vipsthumbnail: one process for all files, several rounds, best round per image.
best=""
for run in 1 2 3 4 5; do
  start=$(date +%s.%N)
  vipsthumbnail -s 720 -o "$work/thumbs/%s.png" "${files[@]}"
  end=$(date +%s.%N)
  per=$(echo "($end - $start) * 1000 / ${#files[@]}" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$per < $best" | bc -l)" = 1 ]; then best=$per; fi
done
printf 'vipsthumbnail -s 720: %.2f ms per image (best of 5 rounds)\n' "$best"

#!/usr/bin/env bash
# Folder scan with MD5 digests over 1,000 screenshot-sized files, against md5sum over the same
# files. Usage: bench/scan_bench.sh [BUILD_DIR]   (needs /usr/bin/time)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# 1,000 distinct files made from the bundled examples (a trailing counter keeps digests apart).
i=0
while [ $i -lt 1000 ]; do
  for f in "$here"/examples/*.png; do
    [ $i -lt 1000 ] || break
    { cat "$f"; printf '%08d' "$i"; } > "$work/shot_$(printf '%04d' $i).png"
    i=$((i + 1))
  done
done
du -sh "$work" | sed 's/^/data: /'
sync
for run in 1 2 3; do
  /usr/bin/time -f "velmora scan: %e s wall" "$build/bench/velmora_scan_bench" "$work"
  /usr/bin/time -f "md5sum: %e s wall" sh -c "md5sum '$work'/*.png > /dev/null"
done

#!/usr/bin/env bash
# Export of N screenshots cut to 1080 × 2340: Velmora's PDF writer, lossless and JPEG, then
# img2pdf on the same crops saved as PNG (it copies the compressed data without decoding, so it
# is the floor). Wall time, CPU time and peak RSS of each.
#
#   bench/output/export_bench.sh [BUILD_DIR] [N]      (needs the Debian package img2pdf)
set -euo pipefail
build="${1:-build}"
count="${2:-200}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/tests/fixtures/make_screenshots.py" "$work/shots" --count 12 >/dev/null
echo "== velmora PDF writer ($count screenshots, workers per core)"
"$build/bench/pdf_writer_bench" "$work/shots" "$count" 0 "$work"

command -v img2pdf >/dev/null || { echo "img2pdf is not installed (apt-get install img2pdf)"; exit 0; }
mkdir -p "$work/crops"
/usr/bin/python3 - "$work/shots" "$work/crops" "$count" <<'PY'
import os, shutil, sys
from PIL import Image
src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(n for n in os.listdir(src) if n.endswith(".png"))
made = []
for n in names:
    out = os.path.join(dst, "base_" + n)
    Image.open(os.path.join(src, n)).convert("RGB").crop((0, 0, 1080, 2340)).save(out)
    made.append(out)
for i in range(count):
    shutil.copyfile(made[i % len(made)], os.path.join(dst, "crop_%04d.png" % i))
for m in made:
    os.remove(m)
PY
echo "== img2pdf on the same $count crops as PNG"
/usr/bin/time -f "wall %e s  cpu %U+%S s  peak RSS %M KB" img2pdf "$work"/crops/crop_*.png -o "$work/img2pdf.pdf"
echo "size $(stat -c %s "$work/img2pdf.pdf") bytes"

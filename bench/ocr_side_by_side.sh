#!/usr/bin/env bash
# Three recognisers on the same screenshots, one thread each: Velmora's own (decode, both levels as
# the field reader asks for them), the PP-OCRv4 models run the plain way (bench/ppocr_plain.py)
# and `tesseract -l chi_sim+eng`. Processor time of each whole run, and how many amounts the same
# field reader gets right from each one's lines (bench/score_samples.py against truth.json).
#
#   bench/ocr_side_by_side.sh [BUILD_DIR] SAMPLES_DIR [N] [PYTHON]
#
# N (default 20): the first N images of SAMPLES_DIR with an amount in its truth.json. PYTHON must have
# onnxruntime, numpy and Pillow; tesseract needs the Debian packages tesseract-ocr and
# tesseract-ocr-chi-sim. A recogniser that is missing is skipped.
set -euo pipefail
build="${1:-build}"
samples="${2:?SAMPLES_DIR}"
count="${3:-20}"
python="${4:-python3}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The models the build uses: $VELMORA_OCR_MODELS, else the build's third-party folder.
third_party="$(sed -n 's/^VELMORA_THIRD_PARTY_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
models="${VELMORA_OCR_MODELS:-${third_party:-$here/third_party}/models/ppocr}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VELMORA_APP_SUPPORT="$work/support"

mapfile -t files < <("$python" - "$samples" "$count" <<'PY'
import json, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
truth = json.load(open(os.path.join(folder, "truth.json"), encoding="utf-8"))
names = sorted(t["file"] for t in truth["files"] if t.get("amount") is not None
               and os.path.splitext(t["file"])[1].lower() in (".png", ".jpg", ".jpeg", ".webp"))
for n in names[:count]:
    print(os.path.join(folder, n))
PY
)
echo "${#files[@]} screenshots from $samples"

cpu() { awk '{printf "%.1f", $1 + $2}' "$1"; }
# Amounts right out of the scored files among these screenshots (the scorer counts the others of
# truth.json as misses, so only its numerator is taken).
amounts() {
  python3 "$here/bench/score_samples.py" "$samples" "$1" |
    awk '/^scored files/ {gsub(/\)/, ""); n = $NF} /^amount/ {split($2, a, "/"); print a[1] "/" n}'
}

/usr/bin/time -f "%U %S" -o "$work/ours.time" "$build/bench/velmora_read_samples" "${files[@]}" >"$work/ours.jsonl" 2>/dev/null
echo "velmora         cpu $(cpu "$work/ours.time") s   amounts $(amounts "$work/ours.jsonl")"

if [ -f "$models/ch_PP-OCRv4_rec_infer.onnx" ] && "$python" -c "import onnxruntime, numpy, PIL" 2>/dev/null; then
  /usr/bin/time -f "%U %S" -o "$work/plain.time" "$python" "$here/bench/ppocr_plain.py" "$models" "$work/plain.json" "${files[@]}" >/dev/null 2>&1
  "$build/bench/velmora_read_samples" --replay "$work/plain.json" "${files[@]}" >"$work/plain.jsonl" 2>/dev/null
  echo "plain PP-OCRv4  cpu $(cpu "$work/plain.time") s   amounts $(amounts "$work/plain.jsonl")"
else
  echo "plain PP-OCRv4  skipped: $python lacks onnxruntime, numpy or Pillow, or no models"
fi

if command -v tesseract >/dev/null; then
  /usr/bin/time -f "%U %S" -o "$work/tess.time" python3 "$here/bench/tesseract_lines.py" "$work/tess.json" "${files[@]}" >/dev/null 2>&1
  "$build/bench/velmora_read_samples" --replay "$work/tess.json" "${files[@]}" >"$work/tess.jsonl" 2>/dev/null
  echo "tesseract       cpu $(cpu "$work/tess.time") s   amounts $(amounts "$work/tess.jsonl")"
else
  echo "tesseract       skipped: apt-get install tesseract-ocr tesseract-ocr-chi-sim"
fi
echo "(processor time of each whole run, model loading included)"

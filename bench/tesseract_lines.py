#!/usr/bin/env python3
"""Recognises image files with Tesseract and writes their lines in the dump format of
velmora_read_samples, so the same field reader scores both recognisers.

    bench/tesseract_lines.py DUMP.json IMAGE...     (needs tesseract-ocr and tesseract-ocr-chi-sim)

Runs `tesseract IMG - -l chi_sim+eng tsv` once per file (one thread, OMP_THREAD_LIMIT=1), groups
the words into lines and stores each line as [text, confidence 0..1, height and centre as
fractions of the image height] for both levels. Prints the wall time per file and the median.
Then: `build/bench/velmora_read_samples --replay DUMP.json IMAGE... > results.jsonl` and
`bench/score_samples.py SAMPLES results.jsonl`.
"""
import json
import os
import statistics
import subprocess
import sys
import time


def lines_of(tsv):
    rows = [r.split("\t") for r in tsv.splitlines()[1:]]
    page_h = 0
    groups = {}
    order = []
    for r in rows:
        if len(r) < 12:
            continue
        level, block, par, line = int(r[0]), r[2], r[3], r[4]
        top, height, conf, text = int(r[7]), int(r[9]), float(r[10]), r[11].strip()
        if level == 1:
            page_h = int(r[9])
        if level != 5 or not text:
            continue
        key = (block, par, line)
        if key not in groups:
            groups[key] = []
            order.append(key)
        groups[key].append((text, conf, top, height))
    out = []
    for key in order:
        words = groups[key]
        # Chinese words come one character at a time; Latin words keep a space between them.
        text = ""
        for w in words:
            if text and w[0][:1].isascii() and text[-1:].isascii():
                text += " "
            text += w[0]
        top = min(w[2] for w in words)
        bottom = max(w[2] + w[3] for w in words)
        conf = sum(max(0.0, w[1]) for w in words) / len(words) / 100.0
        h = max(1, page_h)
        out.append([text, conf, (bottom - top) / h, (top + bottom) / 2 / h])
    return out


def too_large(path, limit=200_000_000):
    try:
        from PIL import Image
        Image.MAX_IMAGE_PIXELS = None
        with Image.open(path) as im:
            return im.size[0] * im.size[1] > limit
    except Exception:
        return False


def main():
    dump_path, files = sys.argv[1], sys.argv[2:]
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    dump, times = {}, []
    for f in files:
        if too_large(f):
            dump[os.path.basename(f)] = {"fast": [], "accurate": []}
            print("%s skipped: more pixels than Velmora decodes" % os.path.basename(f), file=sys.stderr)
            continue
        start = time.monotonic()
        run = subprocess.run(["tesseract", f, "-", "-l", "chi_sim+eng", "tsv"], capture_output=True, text=True, env=env)
        elapsed = time.monotonic() - start
        times.append(elapsed)
        lines = lines_of(run.stdout) if run.returncode == 0 else []
        dump[os.path.basename(f)] = {"fast": lines, "accurate": lines}
        print("%s %.2f s %d lines" % (os.path.basename(f), elapsed, len(lines)), file=sys.stderr)
    with open(dump_path, "w", encoding="utf-8") as out:
        json.dump(dump, out, ensure_ascii=False)
    if times:
        print("median %.2f s per file over %d files" % (statistics.median(times), len(times)))


if __name__ == "__main__":
    main()

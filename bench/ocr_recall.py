#!/usr/bin/env python3
"""Recognition recall on labelled screenshots: for every file of a sample folder with a known
amount, transaction number or merchant, is that text among the recognised lines? This measures
the recogniser alone (the readers above it are scored elsewhere).

usage: ocr_recall.py OCR_LINES_BINARY SAMPLE_DIR [ocr_lines options...]
SAMPLE_DIR holds the images and truth.json. Prints one line per miss and the totals.
"""
import json
import os
import statistics
import subprocess
import sys

FIX = str.maketrans({"O": "0", "o": "0", "Q": "0", "l": "1", "I": "1", "|": "1", "S": "5", "s": "5",
                     "B": "8", "Z": "2", "z": "2", "．": ".", "。": ".", "·": ".", "∙": ".",
                     "，": ",", "、": ",", "\u3000": " "})


def squash(text):
    return "".join(text.split())


def amount_core(text):
    # The digits with their decimals, without sign, yuan sign, grouping or 元.
    core = text.translate(FIX)
    for ch in "+-−¥￥元, ":
        core = core.replace(ch, "")
    return core


def main():
    binary, folder, extra = sys.argv[1], sys.argv[2], sys.argv[3:]
    truth = json.load(open(os.path.join(folder, "truth.json"), encoding="utf-8"))
    rows = [f for f in truth["files"] if f.get("amount_text") and not f["file"].lower().endswith(".pdf")]
    paths = [os.path.join(folder, f["file"]) for f in rows]
    out = subprocess.run([binary, *extra, *paths], capture_output=True, text=True, check=True).stdout
    results = {json.loads(line)["file"]: json.loads(line) for line in out.splitlines() if line.strip()}
    counts = {"amount": [0, 0], "txn": [0, 0], "merchant": [0, 0]}
    seconds = []
    for row, path in zip(rows, paths):
        res = results.get(path, {"lines": [], "seconds": 0})
        seconds.append(res["seconds"])
        text = squash("".join(l["text"] for l in res["lines"]))
        flat = amount_core(text)
        checks = {"amount": amount_core(row["amount_text"]) in flat,
                  "txn": bool(row.get("txn_no")) and squash(row["txn_no"]) in text.translate(FIX) or
                         bool(row.get("txn_no")) and squash(row["txn_no"]) in text,
                  "merchant": bool(row.get("merchant")) and squash(row["merchant"]) in text}
        for key, ok in checks.items():
            if key == "txn" and not row.get("txn_no"):
                continue
            if key == "merchant" and not row.get("merchant"):
                continue
            counts[key][1] += 1
            counts[key][0] += ok
            if not ok:
                print(f"miss {key:8s} {row['file']}: want {row.get({'amount': 'amount_text', 'txn': 'txn_no', 'merchant': 'merchant'}[key])!r}")
    for key, (ok, total) in counts.items():
        print(f"{key}: {ok}/{total} = {100.0 * ok / max(total, 1):.1f} %")
    print(f"seconds per file: median {statistics.median(seconds):.3f}, mean {statistics.mean(seconds):.3f}, n={len(seconds)}")


if __name__ == "__main__":
    main()

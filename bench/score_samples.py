#!/usr/bin/env python3
"""Scores recognised fields against a labelled sample folder.

    bench/score_samples.py SAMPLES_DIR RESULTS.jsonl [--misses] [--exclude CATEGORY]...

RESULTS.jsonl holds one JSON object per file with the keys "file", "amount", "signed", "txn",
"when" and "merchant", as printed by `velmora_read_samples` (bench/read_samples.cpp). The truth is
SAMPLES_DIR/truth.json: per file the expected `amount`, `direction`, `txn_no` (alternatives in
`txn_alt`), `time` and `merchant` (alternatives in `merchant_alt`). Only files with an expected
amount are scored, except those whose `category` is excluded (e-invoices, for instance, are read
from their QR code or PDF text rather than by amount reading); files missing from the results
count as misses.

Figures: amount exact (within half a cent), direction (sign of the signed amount), transaction
number, time and merchant, each as a share of the scored files. --misses lists every miss.
"""
import json
import sys
from pathlib import Path

FIELDS = ("amount", "direction", "txn", "time", "merchant")


def expected_ok(field, truth, got):
    if field == "amount":
        return got.get("amount") is not None and abs(got["amount"] - truth["amount"]) < 0.005
    if field == "direction":
        signed = got.get("signed")
        if signed is None or signed == 0:
            return False
        return (signed > 0) == (truth.get("direction") == "income")
    if field == "txn":
        accepted = {truth.get("txn_no") or ""} | set(truth.get("txn_alt") or [])
        return (got.get("txn") or "") in accepted
    if field == "time":
        return (got.get("when") or "") == (truth.get("time") or "")
    if field == "merchant":
        accepted = {truth.get("merchant") or ""} | set(truth.get("merchant_alt") or [])
        return (got.get("merchant") or "") in accepted
    raise ValueError(field)


def shown(field, truth, got):
    if field == "amount":
        return f"{truth['amount']} vs {got.get('amount')} ({got.get('text', '')!r})"
    if field == "direction":
        return f"{truth.get('direction')} vs signed {got.get('signed')}"
    if field == "txn":
        return f"{truth.get('txn_no')!r} vs {got.get('txn')!r}"
    if field == "time":
        return f"{truth.get('time')!r} vs {got.get('when')!r}"
    return f"{truth.get('merchant')!r} vs {got.get('merchant')!r}"


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    samples, results_path = Path(argv[1]), Path(argv[2])
    show_misses = "--misses" in argv[3:]
    excluded = {argv[i + 1] for i in range(3, len(argv) - 1) if argv[i] == "--exclude"}
    truth = json.loads((samples / "truth.json").read_text(encoding="utf-8"))
    results = {}
    for line in results_path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line.startswith("{"):
            row = json.loads(line)
            results[row["file"]] = row
    scored = [t for t in truth["files"] if t.get("amount") is not None and t.get("category") not in excluded]
    hits = {f: 0 for f in FIELDS}
    misses = []
    for t in scored:
        got = results.get(t["file"], {})
        for f in FIELDS:
            if expected_ok(f, t, got):
                hits[f] += 1
            else:
                misses.append((f, t["file"], t.get("category", ""), shown(f, t, got)))
    n = len(scored)
    print(f"scored files: {n} (results for {sum(1 for t in scored if t['file'] in results)})")
    for f in FIELDS:
        print(f"{f:10s} {hits[f]:3d}/{n}  {100.0 * hits[f] / n if n else 0:5.1f} %")
    if show_misses:
        for f, name, category, text in sorted(misses):
            print(f"miss {f:9s} {name} [{category}]: {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

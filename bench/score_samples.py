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
number, time, merchant and type (the type name mapped to its family: wechat, alipay, bank,
long, einvoice, other, accepted when in the record's `type_accept`), each as a share of the
scored files. --misses lists every miss.

To score rule changes without running recognition again, dump the recognised lines once and
replay them:

    velmora_read_samples --dump lines.json SAMPLES/* > r.jsonl
    velmora_read_samples --replay lines.json SAMPLES/* > r.jsonl
"""
import json
import sys
from pathlib import Path

FIELDS = ("amount", "direction", "txn", "time", "merchant", "type")


def type_family(name):
    """The family of a type name as item analysis gives it."""
    name = (name or "").replace("（深色）", "")
    if name.startswith("微信支付"):
        return "wechat"
    if name.startswith("支付宝"):
        return "alipay"
    if name.startswith("企业网银") or name.endswith("回单"):
        return "bank"
    if name.startswith("长截图"):
        return "long"
    if name.startswith("电子发票"):
        return "einvoice"
    if name.startswith("其他"):
        return "other"
    return name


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
    if field == "type":
        return type_family(got.get("type")) in set(truth.get("type_accept") or [truth.get("type")])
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
    if field == "type":
        return f"{truth.get('type_accept')} vs {got.get('type')!r}"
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

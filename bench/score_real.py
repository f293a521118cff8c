#!/usr/bin/env python3
"""Scores a command-line run over a folder of real documents against its truth.

    velmora --cli --src REAL --out OUT --save-project
    bench/score_real.py OUT/<name>.vmproj.json REAL/truth.json [--all] [--misses]

The project file is the one `--save-project` wrote (its items carry "path", "amount", "txn",
"kind", "amount_check", "note"). The truth is a list of {"file", "amount", "number", ...} with
"file" relative to the folder of truth.json; "amount" is always 价税合计, the total including tax.

Printed per file: the amount read and whether it is right (within half a cent), the number read
and whether it is right (files whose truth has no number are not scored for it), the type name,
and the item's note or amount check when it has one. Then the totals: amount right / files,
number right / files with a number, type plausible / files (a file under a folder whose name
begins with "invoice" wants a type naming an invoice, receipt or supporting document; one under
"screenshots" a bank receipt or transfer; others are not scored for type).

Files under "ofd/" are left out unless --all is given (the OFD reader is scored separately).
A truth file missing from the project counts as a miss of every field. --misses prints only the
files with a miss.
"""
import json
import sys
from pathlib import Path

INVOICE_TYPE_WORDS = ("发票", "票据", "行程单", "水单", "结账单", "通行费", "收据")
BANK_TYPE_WORDS = ("回单", "网银", "银行", "转账")


def rel_key(path):
    return path.replace("\\", "/")


def expected_type_ok(rel, kind):
    top = rel.split("/", 1)[0]
    kind = kind or ""
    if top.startswith("invoice"):
        return any(w in kind for w in INVOICE_TYPE_WORDS)
    if top == "screenshots":
        return any(w in kind for w in BANK_TYPE_WORDS)
    return None


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    if len(args) != 2:
        print(__doc__)
        return 2
    take_all = "--all" in argv
    only_misses = "--misses" in argv
    project = json.loads(Path(args[0]).read_text(encoding="utf-8"))
    truth_path = Path(args[1])
    truth = json.loads(truth_path.read_text(encoding="utf-8"))
    items = project.get("items", [])

    def item_for(rel):
        want = "/" + rel_key(rel)
        for it in items:
            p = "/" + rel_key(it.get("path", ""))
            if p.endswith(want):
                return it
        return None

    rows = [t for t in truth if take_all or not t["file"].startswith("ofd/")]
    n = len(rows)
    amount_ok = number_ok = number_n = type_ok = type_n = 0
    for t in rows:
        it = item_for(t["file"])
        got_amount = it.get("amount") if it else None
        got_number = (it.get("txn") or "") if it else ""
        kind = it.get("kind", "") if it else ""
        a_ok = got_amount is not None and abs(float(got_amount) - float(t["amount"])) < 0.005
        amount_ok += a_ok
        n_ok = None
        if t.get("number"):
            number_n += 1
            n_ok = got_number == t["number"]
            number_ok += n_ok
        ty_ok = expected_type_ok(t["file"], kind) if it else False
        if ty_ok is not None:
            type_n += 1
            type_ok += ty_ok
        missed = not a_ok or n_ok is False or ty_ok is False
        if only_misses and not missed:
            continue
        flags = []
        if it is None:
            flags.append("not in project")
        else:
            if it.get("amount_check"):
                flags.append(f"check={it['amount_check']}")
            if it.get("note"):
                flags.append(f"note={it['note']!r}")
        mark = lambda ok: "ok  " if ok else ("--  " if ok is None else "MISS")
        print(f"{t['file']}")
        print(f"    amount {mark(a_ok)} {t['amount']} vs {got_amount}"
              f"   number {mark(n_ok)} {t.get('number')!r} vs {got_number!r}"
              f"   type {mark(ty_ok)} {kind!r}" + (f"   [{'; '.join(flags)}]" if flags else ""))
    pct = lambda a, b: f"{100.0 * a / b:5.1f} %" if b else "  -  "
    print(f"files  {n}{' (ofd left out)' if not take_all else ''}")
    print(f"amount {amount_ok:3d}/{n}  {pct(amount_ok, n)}")
    print(f"number {number_ok:3d}/{number_n}  {pct(number_ok, number_n)}")
    print(f"type   {type_ok:3d}/{type_n}  {pct(type_ok, type_n)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

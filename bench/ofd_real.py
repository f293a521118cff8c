#!/usr/bin/env python3
"""OFD e-invoices of the real-document folder through the command line.

Copies the folder's OFD files into a temporary batch together with a damaged copy of the first
one, runs `velmora --cli --save-project --cropped` on it, and prints per file whether it was
listed and read with the amount (价税合计) and the number of `truth.json`, and the console lines
that name failed files. The cropped single images are the rendered first pages; with --pages DIR
they are kept there, beside each OFD's PDF twin (when the folder has one) rendered by pdftoppm at
the same width, for looking at side by side.

usage: bench/ofd_real.py BUILD_DIR [REAL_DIR] [--pages DIR]
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

TWINS = {"easyofd_vat_special_5.ofd": "invoices_pdf/easyofd_guizhou_vat_special_reportlab.pdf"}


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    pages_dir = None
    if "--pages" in sys.argv:
        pages_dir = sys.argv[sys.argv.index("--pages") + 1]
        args.remove(pages_dir)
    build = args[0]
    real = args[1] if len(args) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "real")
    truth = {os.path.basename(t["file"]): t for t in json.load(open(os.path.join(real, "truth.json")))}
    files = sorted(glob.glob(os.path.join(real, "ofd", "*.ofd")))
    work = tempfile.mkdtemp(prefix="velmora_ofd_")
    env = dict(os.environ, VELMORA_APP_SUPPORT=os.path.join(work, "support"))
    try:
        src, out = os.path.join(work, "src"), os.path.join(work, "out")
        os.makedirs(src)
        for f in files:
            shutil.copy(f, src)
        damaged = open(files[0], "rb").read()
        open(os.path.join(src, "损坏.ofd"), "wb").write(damaged[: len(damaged) // 2])
        run = subprocess.run([os.path.join(build, "src", "app", "velmora"), "--cli", "--src", src, "--out", out, "--name", "OFD",
                              "--save-project", "--cropped"], capture_output=True, text=True, env=env)
        print("exit status", run.returncode)
        for line in run.stdout.splitlines():
            if "读取失败" in line or "本批合计" in line or line.startswith("PDF："):
                print("console:", line)
        project = json.load(open(glob.glob(os.path.join(out, "**", "*.vmproj.json"), recursive=True)[0]))
        items = {os.path.basename(i["path"]): i for i in project["items"]}
        amounts = numbers = 0
        for f in files:
            name = os.path.basename(f)
            item = items.get(name)
            t = truth.get(name, {})
            if item is None:
                print(f"{name}: NOT LISTED")
                continue
            amount_ok = abs(float(item.get("amount") or 0) - t.get("amount", -1)) < 0.005
            number_ok = item.get("txn") == t.get("number")
            amounts += amount_ok
            numbers += number_ok
            print(f"{name}: listed, type {item.get('kind')}, amount {item.get('amount')} "
                  f"({'right' if amount_ok else 'WRONG, truth ' + str(t.get('amount'))}), number {item.get('txn')} "
                  f"({'right' if number_ok else 'WRONG, truth ' + str(t.get('number'))}), date {item.get('when')}, "
                  f"size {item.get('width')}x{item.get('height')}")
        print(f"amount {amounts}/{len(files)}, number {numbers}/{len(files)}")
        pdfs = glob.glob(os.path.join(out, "**", "*.pdf"), recursive=True)
        if pdfs and shutil.which("pdftotext"):
            text = subprocess.run(["pdftotext", pdfs[0], "-"], capture_output=True, text=True).stdout
            for f in files:
                t = truth.get(os.path.basename(f), {})
                print(f"searchable text layer holds {os.path.basename(f)}'s number {t.get('number')}: "
                      f"{t.get('number', '?') in text}")
        log = os.path.join(work, "support", "logs", "velmora.log")
        if os.path.exists(log):
            for line in open(log, encoding="utf-8", errors="replace"):
                if "未绘制签章" in line:
                    print("log:", line.strip().split("] ")[-1])
        if pages_dir:
            os.makedirs(pages_dir, exist_ok=True)
            for png in glob.glob(os.path.join(out, "**", "*.png"), recursive=True):
                shutil.copy(png, pages_dir)
            for name, twin in TWINS.items():
                twin_path = os.path.join(real, twin)
                item = items.get(name)
                if item and os.path.exists(twin_path) and shutil.which("pdftoppm"):
                    subprocess.run(["pdftoppm", "-png", "-singlefile", "-scale-to-x", str(item["width"]),
                                    "-scale-to-y", "-1", twin_path,
                                    os.path.join(pages_dir, os.path.splitext(name)[0] + "_pdf_twin")], check=True)
            print("pages in", pages_dir)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

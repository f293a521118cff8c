#!/usr/bin/env python3
"""The PP-OCRv4 models run the plain way, as a yardstick for Velmora's own recogniser: ONNX
Runtime on one thread, the detector on a copy whose longer side is at most 960 (sides multiples of
32), boxes taken as the bounding rectangles of the thresholded map's text bands grown by the
unclip distance, the recogniser at height 48 with lines batched six at a time by width ratio, greedy CTC.

    bench/ppocr_plain.py MODEL_DIR DUMP.json IMAGE...    (needs onnxruntime, numpy and Pillow)

Writes the lines in the dump format of velmora_read_samples (both levels the same), so
`build/bench/velmora_read_samples --replay DUMP.json IMAGE...` reads fields from them. Prints the
processor time per file and in all (models loaded before timing).
"""
import json
import os
import statistics
import sys
import time

import numpy as np
import onnxruntime as ort
from PIL import Image

DET_SIDE = 960
REC_HEIGHT = 48
REC_BATCH = 6


def session(path):
    options = ort.SessionOptions()
    options.intra_op_num_threads = 1
    options.inter_op_num_threads = 1
    return ort.InferenceSession(path, options, providers=["CPUExecutionProvider"])


def runs(flags):
    """(start, end) of the runs of True in a 1-D boolean array."""
    padded = np.concatenate(([False], flags, [False]))
    edges = np.flatnonzero(padded[1:] != padded[:-1])
    return list(zip(edges[0::2].tolist(), edges[1::2].tolist()))


def regions(mask):
    """Bounding boxes (x0, y0, x1, y1) of the text regions of a boolean map: bands of marked rows,
    cut where no row of the band marks a column (screenshot text runs horizontally)."""
    boxes = []
    for y0, y1 in runs(mask.any(axis=1)):
        band = mask[y0:y1]
        for x0, x1 in runs(band.any(axis=0)):
            rows = np.flatnonzero(band[:, x0:x1].any(axis=1))
            boxes.append((x0, y0 + int(rows[0]), x1, y0 + int(rows[-1]) + 1))
    return boxes


def detect(det, image):
    w, h = image.size
    scale = min(1.0, DET_SIDE / max(w, h))
    dw = max(32, int(round(w * scale / 32)) * 32)
    dh = max(32, int(round(h * scale / 32)) * 32)
    small = np.asarray(image.resize((dw, dh), Image.BILINEAR), dtype=np.float32) / 255.0
    small = (small[:, :, ::-1] - [0.485, 0.456, 0.406]) / [0.229, 0.224, 0.225]
    prob = det.run(None, {det.get_inputs()[0].name: small.transpose(2, 0, 1)[None].astype(np.float32)})[0][0, 0]
    out = []
    for x0, y0, x1, y1 in regions(prob > 0.3):
        if min(x1 - x0, y1 - y0) < 3 or prob[y0:y1, x0:x1].mean() < 0.6:
            continue
        bw, bh = x1 - x0, y1 - y0
        grow = bw * bh * 1.5 / (2 * (bw + bh))
        sx, sy = w / dw, h / dh
        out.append((max(0, (x0 - grow) * sx), max(0, (y0 - grow) * sy), min(w, (x1 + grow) * sx), min(h, (y1 + grow) * sy)))
    return out


def recognise(rec, charset, image, boxes):
    crops = []
    for x0, y0, x1, y1 in boxes:
        crop = image.crop((int(x0), int(y0), int(np.ceil(x1)), int(np.ceil(y1))))
        ratio = crop.size[0] / max(1, crop.size[1])
        crops.append((ratio, crop))
    order = sorted(range(len(crops)), key=lambda i: crops[i][0])
    texts = [("", 0.0)] * len(crops)
    for start in range(0, len(order), REC_BATCH):
        batch = order[start:start + REC_BATCH]
        width = int(np.ceil(REC_HEIGHT * max(crops[i][0] for i in batch)))
        data = np.zeros((len(batch), 3, REC_HEIGHT, width), dtype=np.float32)
        for k, i in enumerate(batch):
            ratio, crop = crops[i]
            cw = min(width, max(1, int(np.ceil(REC_HEIGHT * ratio))))
            line = np.asarray(crop.resize((cw, REC_HEIGHT), Image.BILINEAR), dtype=np.float32)[:, :, ::-1]
            data[k, :, :, :cw] = (line / 255.0 - 0.5).transpose(2, 0, 1) / 0.5
        probs = rec.run(None, {rec.get_inputs()[0].name: data})[0]
        for k, i in enumerate(batch):
            best = probs[k].argmax(axis=1)
            text, scores, previous = "", [], 0
            for t, c in enumerate(best.tolist()):
                if c != 0 and c != previous and c < len(charset):
                    text += charset[c]
                    scores.append(float(probs[k, t, c]))
                previous = c
            texts[i] = (text, sum(scores) / len(scores) if scores else 0.0)
    return texts


def main():
    model_dir, dump_path, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    det = session(os.path.join(model_dir, "ch_PP-OCRv4_det_infer.onnx"))
    rec = session(os.path.join(model_dir, "ch_PP-OCRv4_rec_infer.onnx"))
    with open(os.path.join(model_dir, "ppocr_keys_v1.txt"), encoding="utf-8") as f:
        charset = [""] + [line.rstrip("\r\n") for line in f] + [" "]
    dump, times = {}, []
    for path in files:
        start = time.process_time()
        try:
            image = Image.open(path)
            image.load()
            image = image.convert("RGB")
        except Exception:
            dump[os.path.basename(path)] = {"fast": [], "accurate": []}
            continue
        boxes = detect(det, image)
        texts = recognise(rec, charset, image, boxes)
        h = image.size[1]
        lines = [[t, c, (b[3] - b[1]) / h, (b[1] + b[3]) / 2 / h] for (t, c), b in zip(texts, boxes) if t]
        lines.sort(key=lambda l: l[3])
        elapsed = time.process_time() - start
        times.append(elapsed)
        dump[os.path.basename(path)] = {"fast": lines, "accurate": lines}
        print("%s %.2f s %d lines" % (os.path.basename(path), elapsed, len(lines)), file=sys.stderr)
    with open(dump_path, "w", encoding="utf-8") as out:
        json.dump(dump, out, ensure_ascii=False)
    if times:
        print("plain PP-OCRv4: median %.2f s, total %.1f s CPU over %d files" % (statistics.median(times), sum(times), len(times)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a folded copy of an OCR model: the same function with fewer passes over memory.

    scripts/fold_ocr_models.py SOURCE.onnx TARGET.onnx      (needs Debian's python3-onnx)

The exported detection and recognition models spell every layer out element by element: after
each convolution a multiply and an add by learned constants, a hard-swish written as add, clip,
multiply and divide, then another multiply and add. ONNX Runtime fuses none of that, and on one
thread these element-wise passes take about as long as the convolutions themselves. Three
rewrites, each exact up to float rounding:

1. a multiply or add by a constant (one value, or one per output channel) right after a
   convolution whose result nothing else reads goes into the convolution's weights and bias;
2. x * clip(x + 3, 0, 6) / 6 becomes x * HardSigmoid(x) with alpha 1/6 and beta 0.5;
3. a multiply and an add by single constants feeding only a convolution go into that convolution
   when it is unpadded; before a padded one (whose zero border must stay zero) they become one
   1 × 1 per-channel convolution, which the runtime keeps in its blocked layout, where the
   multiply and add each cost a pass plus a layout change in and out.

The target is written only when the source parses; nothing else is changed.
"""
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper


class Graph:
    def __init__(self, model):
        self.model = model
        self.graph = model.graph
        self.constants = {}
        for node in self.graph.node:
            if node.op_type == "Constant" and node.attribute and node.attribute[0].name == "value":
                self.constants[node.output[0]] = numpy_helper.to_array(node.attribute[0].t)
        for init in self.graph.initializer:
            self.constants[init.name] = numpy_helper.to_array(init)
        self.outputs = {o.name for o in self.graph.output}
        self.added = {}
        self.counts = {"conv_after": 0, "hard_swish": 0, "conv_before": 0, "channel_steps": 0}

    def readers(self, nodes):
        found = {}
        for node in nodes:
            for name in node.input:
                found.setdefault(name, []).append(node)
        return found

    def add_constant(self, prefix, array):
        name = "folded_%s_%d" % (prefix, len(self.added))
        array = np.ascontiguousarray(array, dtype=np.float32)
        self.added[name] = array
        self.constants[name] = array
        return name

    def scalar(self, name):
        value = self.constants.get(name)
        return float(value.reshape(-1)[0]) if value is not None and value.size == 1 else None

    def conv_parts(self, conv):
        weights = self.constants.get(conv.input[1]) if len(conv.input) > 1 else None
        if weights is None or weights.ndim != 4:
            return None, None
        weights = weights.astype(np.float32)
        if len(conv.input) > 2:
            bias = self.constants.get(conv.input[2])
            if bias is None:
                return None, None
            bias = bias.astype(np.float32).reshape(-1)
        else:
            bias = np.zeros(weights.shape[0], np.float32)
        return weights, bias

    def set_conv(self, conv, data, weights, bias):
        del conv.input[:]
        conv.input.extend([data, self.add_constant("w", weights), self.add_constant("b", bias)])


def other_input(node, name):
    a, b = node.input
    return b if a == name else a


def per_channel(value, channels):
    """The constant as one value per output channel, or None when it broadcasts another way."""
    if value.size == 1:
        return np.full(channels, float(value.reshape(-1)[0]), np.float32)
    if value.shape in ((channels, 1, 1), (1, channels, 1, 1)):
        return value.astype(np.float32).reshape(channels)
    return None


def fold_after_conv(g, nodes):
    """Rewrite 1; returns the nodes left."""
    readers = g.readers(nodes)
    gone = set()
    for conv in nodes:
        if conv.op_type != "Conv":
            continue
        while True:
            out = conv.output[0]
            following = readers.get(out, [])
            if out in g.outputs or len(following) != 1:
                break
            step = following[0]
            if step.op_type not in ("Mul", "Add") or len(step.input) != 2 or step.input[0] == step.input[1]:
                break
            constant = g.constants.get(other_input(step, out))
            weights, bias = g.conv_parts(conv)
            if constant is None or weights is None:
                break
            factor = per_channel(constant, weights.shape[0])
            if factor is None:
                break
            if step.op_type == "Mul":
                weights = weights * factor.reshape(-1, 1, 1, 1)
                bias = bias * factor
            else:
                bias = bias + factor
            g.set_conv(conv, conv.input[0], weights, bias)
            conv.output[0] = step.output[0]
            gone.add(id(step))
            g.counts["conv_after"] += 1
    return [n for n in nodes if id(n) not in gone]


def clip_range(g, clip):
    if len(clip.input) == 3:
        return g.scalar(clip.input[1]), g.scalar(clip.input[2])
    if len(clip.input) == 1:
        attrs = {a.name: helper.get_attribute_value(a) for a in clip.attribute}
        return attrs.get("min"), attrs.get("max")
    return None, None


def fold_hard_swish(g, nodes):
    """Rewrite 2; returns the nodes left."""
    readers = g.readers(nodes)
    replace, gone = {}, set()
    for add in nodes:
        if add.op_type != "Add" or len(add.input) != 2:
            continue
        three = [name for name in add.input if g.scalar(name) == 3.0]
        if len(three) != 1:
            continue
        x = other_input(add, three[0])
        chain = readers.get(add.output[0], [])
        if len(chain) != 1 or chain[0].op_type != "Clip" or clip_range(g, chain[0]) != (0.0, 6.0):
            continue
        clip = chain[0]
        chain = readers.get(clip.output[0], [])
        if len(chain) != 1 or chain[0].op_type != "Mul" or len(chain[0].input) != 2:
            continue
        mul = chain[0]
        if other_input(mul, clip.output[0]) != x:
            continue
        chain = readers.get(mul.output[0], [])
        if len(chain) != 1 or chain[0].op_type != "Div" or chain[0].input[0] != mul.output[0]:
            continue
        div = chain[0]
        if g.scalar(div.input[1]) != 6.0:
            continue
        gate = helper.make_node("HardSigmoid", [x], [div.output[0] + "_gate"], alpha=1.0 / 6.0, beta=0.5)
        product = helper.make_node("Mul", [x, gate.output[0]], [div.output[0]])
        replace[id(add)] = [gate, product]
        gone |= {id(clip), id(mul), id(div)}
        g.counts["hard_swish"] += 1
    out = []
    for node in nodes:
        if id(node) in replace:
            out.extend(replace[id(node)])
        elif id(node) not in gone:
            out.append(node)
    return out


def unpadded(conv):
    for attr in conv.attribute:
        value = helper.get_attribute_value(attr)
        if attr.name == "pads" and any(value):
            return False
        if attr.name == "auto_pad" and value not in (b"NOTSET", b"VALID"):
            return False
    return True


def group_count(conv):
    for attr in conv.attribute:
        if attr.name == "group":
            return int(helper.get_attribute_value(attr))
    return 1


def fold_before_conv(g, nodes):
    """Rewrite 3; returns the nodes left."""
    readers = g.readers(nodes)
    gone, replace = set(), {}
    for mul in nodes:
        if mul.op_type != "Mul" or len(mul.input) != 2 or id(mul) in gone:
            continue
        scale_name = [name for name in mul.input if g.scalar(name) is not None]
        if len(scale_name) != 1:
            continue
        x = other_input(mul, scale_name[0])
        chain = readers.get(mul.output[0], [])
        if mul.output[0] in g.outputs or len(chain) != 1 or chain[0].op_type != "Add" or len(chain[0].input) != 2:
            continue
        add = chain[0]
        shift_name = [name for name in add.input if name != mul.output[0] and g.scalar(name) is not None]
        if len(shift_name) != 1:
            continue
        chain = readers.get(add.output[0], [])
        if add.output[0] in g.outputs or len(chain) != 1 or chain[0].op_type != "Conv":
            continue
        conv = chain[0]
        weights, bias = g.conv_parts(conv)
        if conv.input[0] != add.output[0] or weights is None:
            continue
        scale, shift = g.scalar(scale_name[0]), g.scalar(shift_name[0])
        if unpadded(conv):
            bias = bias + shift * weights.sum(axis=(1, 2, 3))
            g.set_conv(conv, x, weights * scale, bias)
            gone |= {id(mul), id(add)}
            g.counts["conv_before"] += 1
            continue
        channels = weights.shape[1] * group_count(conv)
        step = helper.make_node("Conv", [x, g.add_constant("w", np.full((channels, 1, 1, 1), scale)),
                                         g.add_constant("b", np.full(channels, shift))],
                                [add.output[0]], group=channels, kernel_shape=[1, 1])
        replace[id(mul)] = step
        gone.add(id(add))
        g.counts["channel_steps"] += 1
    return [replace.get(id(n), n) for n in nodes if id(n) not in gone]


def main():
    if len(sys.argv) != 3:
        print("usage: fold_ocr_models.py SOURCE.onnx TARGET.onnx", file=sys.stderr)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    g = Graph(onnx.load(source))
    nodes = list(g.graph.node)
    nodes = fold_after_conv(g, nodes)
    nodes = fold_hard_swish(g, nodes)
    nodes = fold_before_conv(g, nodes)
    for name, array in g.added.items():
        g.graph.initializer.append(numpy_helper.from_array(array, name))
    # Constants and initializers nothing reads any more are dropped.
    used = {name for node in nodes for name in node.input} | g.outputs
    nodes = [n for n in nodes if not (n.op_type == "Constant" and n.output[0] not in used)]
    del g.graph.node[:]
    g.graph.node.extend(nodes)
    kept = [init for init in g.graph.initializer if init.name in used]
    del g.graph.initializer[:]
    g.graph.initializer.extend(kept)
    onnx.save(g.model, target)
    print("%s: %d multiply/add steps into convolutions, %d hard-swish, %d scale-and-shift steps into "
          "convolutions, %d as per-channel convolutions" % (os.path.basename(target), g.counts["conv_after"],
          g.counts["hard_swish"], g.counts["conv_before"], g.counts["channel_steps"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes the two stand-in segmentation models into <outdir>.

The published networks (u2netp and BiRefNet lite 512 fp16) cannot be fetched on every build
machine, so the build makes small graphs with the same input and output layout instead. They
compute a real saliency map rather than a constant: each pixel's colour distance from the mean
colour of the picture's border, smoothed, so a product photographed on a plain background comes
out as subject. The page addresses inputs and outputs by position and needs nothing else of the
files, so a user can drop the published models in their place unchanged.

Each stand-in carries the metadata entry STAND_IN_KEY = "1", written at the very start of the
file rather than after the graph, so the page can tell a stand-in from the head of the file
without reading the weights of a published model (protocol buffers accept fields in any order).

Run with Debian's interpreter (python3-onnx, python3-numpy):
    /usr/bin/python3 tools/gen-models.py web/assets

The output is deterministic: the same bytes on every run.
"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

PRODUCER = "lorvanta-gen-models"
PRODUCER_VERSION = "1"
STAND_IN_KEY = "lorvanta.stand_in"

# ImageNet normalisation the page applies before feeding the network; the border distance is
# measured in that space, where one full byte step of a channel is about 1 / 0.225 = 4.4.
THRESHOLD = 0.5  # distance at which a pixel counts as half subject (about 29 byte levels)
SLOPE = 16.0  # steepness of the subject/background transition around THRESHOLD


class Graph:
    """Collects nodes and constant initializers with generated, stable names."""

    def __init__(self, opset, weight_type=TensorProto.FLOAT):
        self.opset = opset
        self.nodes = []
        self.inits = []
        self.count = 0
        self.weight_type = weight_type

    def name(self, base):
        self.count += 1
        return f"{base}_{self.count}"

    def node(self, op, inputs, output=None, **attrs):
        out = output or self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], name=self.name("n_" + op.lower()), **attrs))
        return out

    def ints(self, values):
        n = self.name("i64")
        self.inits.append(numpy_helper.from_array(np.array(values, dtype=np.int64), n))
        return n

    def scalar(self, value):
        """A float constant. Stored as half precision in the fp16 model (cast up on use), like
        the weights of a half-precision export."""
        n = self.name("w")
        if self.weight_type == TensorProto.FLOAT16:
            self.inits.append(numpy_helper.from_array(np.array(value, dtype=np.float16), n))
            return self.node("Cast", [n], to=TensorProto.FLOAT)
        self.inits.append(numpy_helper.from_array(np.array(value, dtype=np.float32), n))
        return n


def border_mean(g, x, size, band):
    """Mean colour [1, 3, 1, 1] of the four border strips of width `band`."""
    strips = []
    for axis, start, end in ((2, 0, band), (2, size - band, size), (3, 0, band), (3, size - band, size)):
        s = g.node("Slice", [x, g.ints([start]), g.ints([end]), g.ints([axis])])
        strips.append(g.node("ReduceMean", [s], axes=[2, 3], keepdims=1))
    total = g.node("Sum", strips)
    return g.node("Mul", [total, g.scalar(0.25)])


def smooth(g, x, kernel):
    pad = kernel // 2
    return g.node(
        "AveragePool", [x], kernel_shape=[kernel, kernel], pads=[pad, pad, pad, pad], strides=[1, 1], count_include_pad=0
    )


def distance_map(g, x, size):
    """Euclidean distance [1, 1, S, S] of every pixel from the border's mean colour."""
    band = max(2, round(size / 40))
    diff = g.node("Sub", [x, border_mean(g, x, size, band)])
    sq = g.node("Mul", [diff, diff])
    if g.opset < 13:  # ReduceSum took its axes as an attribute before opset 13
        d2 = g.node("ReduceSum", [sq], axes=[1], keepdims=1)
    else:
        d2 = g.node("ReduceSum", [sq, g.ints([1])], keepdims=1)
    return g.node("Sqrt", [d2])


def logits(g, d, kernel, output=None):
    # Capped at twice the threshold before smoothing, so that across a sharp edge the smoothed
    # distance crosses the threshold right on the edge instead of a few pixels out into the
    # background (a strong colour difference would otherwise bleed outward as a halo).
    capped = g.node("Clip", [d, g.scalar(0.0), g.scalar(2 * THRESHOLD)])
    sm = smooth(g, capped, kernel)
    centred = g.node("Sub", [sm, g.scalar(THRESHOLD)])
    return g.node("Mul", [centred, g.scalar(SLOPE)], output)


def finish(g, inputs, outputs, ir_version, doc):
    graph = helper.make_graph(g.nodes, "saliency_standin", inputs, outputs, initializer=g.inits)
    model = helper.make_model(
        graph,
        producer_name=PRODUCER,
        producer_version=PRODUCER_VERSION,
        opset_imports=[helper.make_opsetid("", g.opset)],
        doc_string=doc,
    )
    model.ir_version = ir_version
    onnx.checker.check_model(model)
    return model


def u2netp_standin():
    """Mode "ai": input `input.1` [1, 3, 320, 320], seven sigmoid maps `1959` … `1965`; the first
    is the fused map the page reads, the others are side maps at coarser smoothing."""
    size = 320
    g = Graph(11)
    d = distance_map(g, "input.1", size)
    names = [str(n) for n in range(1959, 1966)]
    for name, kernel in zip(names, (5, 3, 7, 9, 11, 13, 15)):
        g.node("Sigmoid", [logits(g, d, kernel)], name)
    inputs = [helper.make_tensor_value_info("input.1", TensorProto.FLOAT, [1, 3, size, size])]
    outputs = [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, 1, size, size]) for n in names]
    return finish(g, inputs, outputs, 6, "Stand-in for u2netp: border-colour saliency, not a trained network.")


def birefnet_standin():
    """Mode "aihq": input `input_image` [1, 3, 512, 512] cast to half precision inside the graph,
    half-precision weights, one raw-logit map `output_image` cast back to single precision."""
    size = 512
    g = Graph(17, TensorProto.FLOAT16)
    half = g.node("Cast", ["input_image"], to=TensorProto.FLOAT16)
    # The CPU back end of the browser runtime has few half-precision kernels, so the arithmetic
    # runs in single precision on the half-precision values, as a mixed-precision export does.
    x = g.node("Cast", [half], to=TensorProto.FLOAT)
    d = distance_map(g, x, size)
    lg = g.node("Cast", [logits(g, d, 7)], to=TensorProto.FLOAT16)
    g.node("Cast", [lg], "output_image", to=TensorProto.FLOAT)
    inputs = [helper.make_tensor_value_info("input_image", TensorProto.FLOAT, [1, 3, size, size])]
    outputs = [helper.make_tensor_value_info("output_image", TensorProto.FLOAT, [1, 1, size, size])]
    return finish(g, inputs, outputs, 8, "Stand-in for BiRefNet lite 512 fp16: border-colour saliency logits, not a trained network.")


def stand_in_bytes(model):
    """The model's bytes with the stand-in mark first. Serialising orders fields by number, which
    would put the metadata after the graph; the mark alone is serialised and put in front."""
    mark = onnx.ModelProto()
    onnx.helper.set_model_props(mark, {STAND_IN_KEY: "1"})
    return mark.SerializeToString(deterministic=True) + model.SerializeToString(deterministic=True)


def write(model, path):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(stand_in_bytes(model))
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: gen-models.py <outdir>\n")
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    write(u2netp_standin(), os.path.join(out, "u2netp.onnx"))
    write(birefnet_standin(), os.path.join(out, "birefnet-lite-512-fp16.onnx"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Widens the fp16 segmentation graph to fp32 so that OpenCV's DNN reader takes it.

usage: matting-model-convert.py <fp16.onnx> <fp32.onnx>

fp16 initialisers and constants become fp32, Cast nodes are dropped (their
consumers read the cast's input instead), the graph's inputs and outputs are
declared fp32, and only the first output is kept.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, numpy_helper


def widen_tensor(tensor):
    if tensor.data_type != TensorProto.FLOAT16:
        return tensor
    array = numpy_helper.to_array(tensor).astype(np.float32)
    widened = numpy_helper.from_array(array, tensor.name)
    return widened


def widen_value_info(info):
    tensor_type = info.type.tensor_type
    if tensor_type.elem_type == TensorProto.FLOAT16:
        tensor_type.elem_type = TensorProto.FLOAT


def main(source, target):
    model = onnx.load(source)
    graph = model.graph

    for i, tensor in enumerate(graph.initializer):
        graph.initializer[i].CopyFrom(widen_tensor(tensor))

    renames = {}
    kept = []
    for node in graph.node:
        if node.op_type == "Cast":
            renames[node.output[0]] = node.input[0]
            continue
        for attribute in node.attribute:
            if attribute.type == onnx.AttributeProto.TENSOR:
                attribute.t.CopyFrom(widen_tensor(attribute.t))
        kept.append(node)

    def resolve(name):
        while name in renames:
            name = renames[name]
        return name

    for node in kept:
        for i, name in enumerate(node.input):
            node.input[i] = resolve(name)

    # The first output keeps its name: a Cast that fed it becomes an Identity.
    first = graph.output[0]
    outputs = {resolve(first.name)}
    if resolve(first.name) != first.name:
        kept.append(onnx.helper.make_node("Identity", [resolve(first.name)], [first.name]))
    del graph.node[:]
    graph.node.extend(kept)
    del graph.output[1:]

    for info in list(graph.input) + list(graph.output) + list(graph.value_info):
        widen_value_info(info)
    del graph.value_info[:]

    onnx.checker.check_model(model)
    onnx.save(model, target)
    del outputs


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])

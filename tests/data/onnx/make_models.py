#!/usr/bin/python3
"""Writes the candidate-filter test models beside this script.

Needs the distribution's python3 with its onnx module (Debian: python3-onnx,
which scripts/setup.sh installs); run it as /usr/bin/python3 make_models.py.
The models are ONNX IR 8, opset 17, and small enough to commit.

  linear.onnx         [N, 11] -> sigmoid(x . W + B) [N, 1], W and B below
  constant_1.onnx     [N, 11] -> 1.0 [N, 1]
  constant_0.onnx     [N, 11] -> 0.0 [N, 1]
  width_7.onnx        [N, 7]  -> [N, 1]
  output_2.onnx       [N, 11] -> [N, 2]
  dynamic_width.onnx  [N, M]  -> [N, 1]
  truncated.onnx      the first half of linear.onnx
"""
import os
import sys

try:
    import onnx
    from onnx import TensorProto, helper
except ImportError:
    sys.exit("make_models.py needs the onnx module of the distribution's python3 "
             "(Debian: apt-get install python3-onnx; run /usr/bin/python3 make_models.py)")

ROW = 11
# The linear model's weights and bias; the tests compute the same sigmoid.
LINEAR_W = [0.5, -0.25, 1.0, 0.75, -0.5, 0.25, -1.0, 0.125, 2.0, -2.0, 1.5]
LINEAR_B = -0.5

HERE = os.path.dirname(os.path.abspath(__file__))


def model(name, width, outputs, weights, bias, sigmoid=False):
    """A row of `width` (an int, or a name for a dynamic one) through
    x . weights + bias, optionally through a sigmoid."""
    x = helper.make_tensor_value_info("features", TensorProto.FLOAT, ["N", width])
    y = helper.make_tensor_value_info("acceptance", TensorProto.FLOAT, ["N", outputs])
    w = helper.make_tensor("W", TensorProto.FLOAT, [len(weights) // outputs, outputs], weights)
    b = helper.make_tensor("B", TensorProto.FLOAT, [outputs], [bias] * outputs)
    nodes = [helper.make_node("MatMul", ["features", "W"], ["product"]),
             helper.make_node("Add", ["product", "B"], ["linear" if sigmoid else "acceptance"])]
    if sigmoid:
        nodes.append(helper.make_node("Sigmoid", ["linear"], ["acceptance"]))
    graph = helper.make_graph(nodes, name, [x], [y], [w, b])
    return helper.make_model(graph, producer_name="vesk tests", ir_version=8,
                             opset_imports=[helper.make_opsetid("", 17)])


def dynamic_width():
    """Sums a row of any width: [N, M] -> [N, 1]."""
    x = helper.make_tensor_value_info("features", TensorProto.FLOAT, ["N", "M"])
    y = helper.make_tensor_value_info("acceptance", TensorProto.FLOAT, ["N", 1])
    axes = helper.make_tensor("axes", TensorProto.INT64, [1], [1])
    node = helper.make_node("ReduceSum", ["features", "axes"], ["acceptance"], keepdims=1)
    graph = helper.make_graph([node], "dynamic_width", [x], [y], [axes])
    return helper.make_model(graph, producer_name="vesk tests", ir_version=8,
                             opset_imports=[helper.make_opsetid("", 17)])


def main():
    models = {
        "linear": model("linear", ROW, 1, LINEAR_W, LINEAR_B, sigmoid=True),
        "constant_1": model("constant_1", ROW, 1, [0.0] * ROW, 1.0),
        "constant_0": model("constant_0", ROW, 1, [0.0] * ROW, 0.0),
        "width_7": model("width_7", 7, 1, [0.0] * 7, 1.0),
        "output_2": model("output_2", ROW, 2, [0.0] * ROW * 2, 1.0),
        "dynamic_width": dynamic_width(),
    }
    for name, m in models.items():
        onnx.checker.check_model(m)
        with open(os.path.join(HERE, name + ".onnx"), "wb") as out:
            out.write(m.SerializeToString())
    data = models["linear"].SerializeToString()
    with open(os.path.join(HERE, "truncated.onnx"), "wb") as out:
        out.write(data[: len(data) // 2])


if __name__ == "__main__":
    main()

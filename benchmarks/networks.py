#!/usr/bin/env python3
"""The networks at published sizes, in the engine and in ONNX Runtime, side
by side in one run, on the same random weights.

    .venv/bin/python benchmarks/networks.py build/bench/benchmarks/bench_networks

Writes each model twice from its PyTorch twin (a .oxamodel for the engine,
with arenas fitted to what a step takes, and an ONNX graph of one streaming
step for ONNX Runtime), runs bench_networks
on the model files, times the ONNX step with one intra-op and one inter-op
thread, and prints one table: microseconds per network step and per whole
process call, real-time factor on one core, and the memory a processor
holds beyond the shared weights.
"""

import json
import pathlib
import subprocess
import sys
import tempfile
import time

import numpy as np
import onnxruntime
import torch

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
import oxanet  # noqa: E402

NETWORKS = {
    "dfn3-size-48k": oxanet.dfn3_size,
    "fast-enhancer-b-size-16k": oxanet.fast_enhancer_b_size,
}
ONNX_STEPS = 2000


def onnx_step_us(path: pathlib.Path, net) -> float:
    """Median over 5 runs of the mean CPU time of one ONNX Runtime step, its
    states fed back as the engine keeps them."""
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = 1
    options.inter_op_num_threads = 1
    session = onnxruntime.InferenceSession(str(path), options, providers=["CPUExecutionProvider"])
    rng = np.random.default_rng(5)
    window = (4 * rng.standard_normal((1, 2, net.bins, net.window_frames))).astype(np.float32)
    names = [i.name for i in session.get_inputs()]
    states = [s.numpy() for s in net.initial_state()]
    outputs = [o.name for o in session.get_outputs()]
    state_outputs = [i for i, name in enumerate(outputs) if name.startswith("new_state")]
    runs = []
    for _ in range(5):
        start = time.process_time()
        for _ in range(ONNX_STEPS):
            result = session.run(None, dict(zip(names, [window, *states])))
            states = [result[i] for i in state_outputs]
        runs.append((time.process_time() - start) / ONNX_STEPS * 1e6)
    return float(np.median(runs))


def engine_results(bench: str, models: list) -> dict:
    out = subprocess.run(
        [bench, "--benchmark_format=json", "--benchmark_repetitions=5",
         "--benchmark_report_aggregates_only=true", *map(str, models)],
        check=True, capture_output=True, text=True,
    ).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            results[b["run_name"]] = b
    return results


def main() -> None:
    bench = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        rows = []
        for seed, (name, make) in enumerate(NETWORKS.items()):
            net = oxanet.random_init(make(), seed=seed).eval()
            model = directory / f"{name}.oxamodel"
            oxanet.write_model(net, model, model_id=name)
            oxanet.fit_arena_sizes(model)
            graph = directory / f"{name}.onnx"
            oxanet.export_onnx(net, graph)
            engine = engine_results(bench, [model])
            step = engine[f"step/{model.name}"]
            call = engine[f"process/{model.name}"]
            onnx_us = onnx_step_us(graph, net)
            hop_us = net.config.hop_size / net.config.sample_rate * 1e6
            rows.append(
                (
                    name,
                    step["cpu_time"],
                    call["cpu_time"],
                    call["rtf"],
                    onnx_us,
                    onnx_us / hop_us,
                    onnx_us / step["cpu_time"],
                    step["declared_bytes"] + step["window_bytes"],
                    step["stack_peak_bytes"],
                    step["state_bytes"],
                    sum(p.numel() for p in net.parameters()),
                )
            )
    print(
        "| network | engine step µs | engine process call µs | engine RTF | ONNX Runtime step µs"
        " | ONNX Runtime RTF | speed-up | per-processor bytes (arenas as declared + window)"
        " | stack peak bytes | state bytes | parameters |"
    )
    print("|---" * 11 + "|")
    for r in rows:
        print(
            f"| {r[0]} | {r[1]:.1f} | {r[2]:.1f} | {r[3]:.4f} | {r[4]:.1f} | {r[5]:.4f} |"
            f" {r[6]:.2f}× | {int(r[7])} | {int(r[8])} | {int(r[9])} | {r[10]} |"
        )


if __name__ == "__main__":
    torch.set_num_threads(1)
    main()

import subprocess
import sys

import numpy as np
import pytest

import oxamodel
from oxamodel.examples import EXAMPLE_ID, write_example


def run(*args):
    return subprocess.run(
        [sys.executable, "-m", *args], capture_output=True, text=True, timeout=60
    )


def test_info_summarises_the_example(tmp_path):
    path = tmp_path / "example.oxamodel"
    write_example(path)
    result = run("oxamodel", "info", str(path))
    assert result.returncode == 0 and result.stderr == ""
    assert result.stdout.splitlines() == [
        f"id: {EXAMPLE_ID}",
        "network: Passthrough",
        "sample rate: 48000 Hz",
        "fft size: 960, hop size: 480",
        "lookahead hops: 0",
        "model type: 0 (Plain)",
        "default enhancement level: absent (1)",
        "enhancement level scale: absent (1)",
        "vad: sensitivity 6, minimum speech duration 0 s, speech hold duration 0.03 s",
        "smooth mixer: absent (plain mixing)",
        "arenas: persistent 0 B, stack 0 B, heap 0 B",
        "weights: 0 tensors, 0 floats",
    ]


def test_info_counts_weights_and_shows_present_options(model_file):
    model = oxamodel.samples.fast_enhancer()
    model.config.dynamic_oa = oxamodel.DynamicOaConfig(smoothing_time=0.25, max_dry_wet=0.75)
    model.config.enhancement_level_scale = 0.5
    weights = list(oxamodel.tensors(model))
    lines = run("oxamodel", "info", str(model_file(model))).stdout.splitlines()
    assert "network: FastEnhancer" in lines
    assert "enhancement level scale: 0.5" in lines
    assert f"weights: {len(weights)} tensors, {sum(w.size for w in weights)} floats" in lines
    (mixer,) = [line for line in lines if line.startswith("smooth mixer: ")]
    assert "smoothing time 0.25 s" in mixer and "max dry wet 0.75" in mixer


def test_tensors_walks_records_in_file_order():
    conv, bias = np.ones((2, 3)), np.ones(2)
    stats = [np.full(2, i) for i in range(4)]
    block = oxamodel.Conv2dNormActParams(
        oxamodel.Conv2dParams(conv, bias), None, oxamodel.BatchNorm2dParams(*stats)
    )
    found = list(oxamodel.tensors(block))
    assert [t.tolist() for t in found] == [t.tolist() for t in [conv, bias, *stats]]


@pytest.mark.parametrize(
    "content, message",
    [
        (lambda good: good[:-1], "File length 63 does not match the header's 64"),
        (lambda good: good[:40] + bytes([good[40] ^ 1]) + good[41:], "Body checksum mismatch"),
        (lambda good: b"", "Unexpected end of input: 2 more byte(s) needed"),
        (None, "Cannot read model file: No such file or directory"),
    ],
    ids=["truncated", "checksum", "empty", "missing"],
)
def test_info_reports_an_invalid_file_in_one_line(tmp_path, content, message):
    path = tmp_path / "bad.oxamodel"
    if content:
        good = oxamodel.encode(oxamodel.ModelDefinition(id="m1"))
        path.write_bytes(content(good))
    result = run("oxamodel", "info", str(path))
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == f"{path}: {message}\n"


def test_example_model():
    model = oxamodel.decode(oxamodel.encode(oxamodel.examples.example_model()))
    assert model.id == EXAMPLE_ID
    assert isinstance(model.network, oxamodel.Passthrough)
    config = model.config
    assert (config.sample_rate, config.fft_size, config.hop_size) == (48000, 960, 480)
    assert config.lookahead_hops == 0 and config.vad is not None


def test_corpus_writes_canonical_seeds_and_near_valid_corruptions(tmp_path):
    assert run("oxamodel.corpus", str(tmp_path)).returncode == 0
    networks = set()
    for path in sorted(tmp_path.iterdir()):
        content = path.read_bytes()
        if path.name.startswith("corrupt-"):
            with pytest.raises(oxamodel.ContainerError):
                oxamodel.decode(content)
        else:
            model = oxamodel.decode(content)
            assert oxamodel.encode(model) == content, path.name
            networks.add(type(model.network))
    assert networks == {
        oxamodel.Passthrough,
        oxamodel.DeepFilterNet,
        oxamodel.DfnVad,
        oxamodel.FastEnhancer,
    }

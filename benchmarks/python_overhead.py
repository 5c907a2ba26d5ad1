"""Time the Python layer adds to one process call of a (2, 480) buffer.

Usage: python benchmarks/python_overhead.py path/to/liboxa.so

Processor.process is timed against the same C call made through ctypes on
the shared library. ctypes adds a fixed cost of its own, measured by calling
oxa_processor_process_sequential with a null processor (an immediate return
through the same signature) and subtracted, so the C-level figure is the
core's own time. Both C loops first copy the same input into the buffer, as
Processor.process processes a fresh copy of it: processing one buffer in place
over and over would feed the core different data. The three loops run interleaved, round after round, and each
keeps its fastest round in thread CPU time: on a shared machine that is the
figure least disturbed by other work.
"""

import ctypes
import pathlib
import sys
import tempfile
import time

import numpy as np

import oxa_sdk
import oxamodel.examples

CHANNELS, FRAMES, RATE = 2, 480, 48000
CALLS = 5000
ROUNDS = 30


def mean_time_us(action):
    # CPU time of this thread: preemption by other work on the machine does
    # not count, the interpreter lock hand-over does.
    start = time.thread_time()
    for _ in range(CALLS):
        action()
    return (time.thread_time() - start) / CALLS * 1e6


def fastest_rounds(actions):
    """The fastest round of each action, in microseconds per call."""
    best = [float("inf")] * len(actions)
    for _ in range(ROUNDS):
        for index, action in enumerate(actions):
            best[index] = min(best[index], mean_time_us(action))
    return best


def load_library(path):
    lib = ctypes.CDLL(str(path))
    handle = ctypes.c_void_p
    signatures = {
        "oxa_model_create_from_file": [ctypes.POINTER(handle), ctypes.c_char_p],
        "oxa_processor_create": [ctypes.POINTER(handle), handle, handle],
        "oxa_processor_initialize": [
            handle,
            ctypes.c_uint32,
            ctypes.c_uint16,
            ctypes.c_size_t,
            ctypes.c_bool,
        ],
        "oxa_processor_process_sequential": [
            handle,
            ctypes.POINTER(ctypes.c_float),
            ctypes.c_uint16,
            ctypes.c_size_t,
        ],
    }
    for name, argtypes in signatures.items():
        getattr(lib, name).argtypes = argtypes
        getattr(lib, name).restype = ctypes.c_int32
    lib.oxa_processor_destroy.argtypes = [handle]
    lib.oxa_model_destroy.argtypes = [handle]
    return lib


def main():
    lib = load_library(pathlib.Path(sys.argv[1]))
    audio = np.random.default_rng(0).standard_normal((CHANNELS, FRAMES)).astype(np.float32)
    in_place = audio.copy()
    samples = in_place.ctypes.data_as(ctypes.POINTER(ctypes.c_float))
    with tempfile.TemporaryDirectory() as directory:
        model_path = pathlib.Path(directory) / "example.oxamodel"
        oxamodel.examples.write_example(model_path)

        model, processor = ctypes.c_void_p(), ctypes.c_void_p()
        assert lib.oxa_model_create_from_file(ctypes.byref(model), str(model_path).encode()) == 0
        assert lib.oxa_processor_create(ctypes.byref(processor), model, None) == 0
        assert lib.oxa_processor_initialize(processor, RATE, CHANNELS, FRAMES, False) == 0
        process_c = lib.oxa_processor_process_sequential

        config = oxa_sdk.ProcessorConfig(RATE, CHANNELS, FRAMES)
        process_python = oxa_sdk.Processor(oxa_sdk.Model.from_file(model_path), config).process

        source, size = audio.ctypes.data, audio.nbytes
        memmove = ctypes.memmove

        null_processor = ctypes.c_void_p()

        def c_call(handle):
            memmove(samples, source, size)
            process_c(handle, samples, CHANNELS, FRAMES)

        with_core, ctypes_only, python = fastest_rounds(
            [
                lambda: c_call(processor),
                lambda: c_call(null_processor),  # same argument conversion, no core work
                lambda: process_python(audio),
            ]
        )
        lib.oxa_processor_destroy(processor)
        lib.oxa_model_destroy(model)

    core = with_core - ctypes_only
    print(f"ctypes and copy overhead (subtracted):    {ctypes_only:8.2f} us per call")
    print(f"C-level oxa_processor_process_sequential: {core:8.2f} us per call")
    print(f"Processor.process:                        {python:8.2f} us per call")
    print(f"Python layer overhead:                    {python - core:8.2f} us per call (goal: <= 3)")


if __name__ == "__main__":
    main()

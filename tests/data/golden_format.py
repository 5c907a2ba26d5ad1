"""The reference-result file format the C++ tests read (tests/cpp/support/golden.h).

ASCII header lines, then the raw data:
    int <name> <value>            an integer setting of the case
    tensor <name> <d0> [<d1> ...] a float32 tensor, row-major
    end                           last header line
The header is followed by the little-endian float32 values of every tensor,
in header order.
"""

import pathlib

import numpy as np


def write(path: pathlib.Path, ints: dict, tensors: dict) -> None:
    header = [f"int {k} {int(v)}" for k, v in ints.items()]
    blobs = []
    for name, value in tensors.items():
        array = np.ascontiguousarray(np.asarray(value, dtype=np.float64)).astype("<f4")
        header.append("tensor " + name + " " + " ".join(str(d) for d in array.shape))
        blobs.append(array.tobytes())
    path.write_bytes(("\n".join(header) + "\nend\n").encode("ascii") + b"".join(blobs))

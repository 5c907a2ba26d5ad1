"""The ERB filterbank: contiguous bands of FFT bins, equally wide on the ERB-rate
scale (Glasberg and Moore: rate = 21.4 log10(1 + 0.00437 f)), each at least
`min_width` bins wide so that the narrow low bands do not collapse into
single bins."""

import numpy as np


def _erb_rate(hz):
    return 21.4 * np.log10(1 + 0.00437 * hz)


def _hz(erb_rate):
    return (10 ** (erb_rate / 21.4) - 1) / 0.00437


def erb_band_widths(sample_rate: int, fft_size: int, bands: int, min_width: int = 2) -> np.ndarray:
    """Bins per band, lowest band first; they add up to fft_size // 2 + 1."""
    bins = fft_size // 2 + 1
    if bands * min_width > bins:
        raise ValueError(f"{bins} bins cannot hold {bands} bands of {min_width} bins")
    top = _erb_rate(sample_rate / 2)
    edges = [0]
    for band in range(1, bands):
        ideal = round(float(_hz(band * top / bands)) * fft_size / sample_rate)
        # Keep every band at least min_width wide and leave room for the rest.
        edges.append(min(max(ideal, edges[-1] + min_width), bins - (bands - band) * min_width))
    edges.append(bins)
    # Rounding the edges to bins can make a band narrower than the one below it.
    return np.sort(np.diff(edges))


def erb_matrices(sample_rate: int, fft_size: int, bands: int, min_width: int = 2) -> tuple:
    """(band_matrix [bins, bands], band_inverse_matrix [bands, bins]).

    The forward matrix averages the power of a band's bins (each column sums
    to 1); the inverse gives every bin its band's gain (each column holds one 1).
    """
    widths = erb_band_widths(sample_rate, fft_size, bands, min_width)
    membership = np.repeat(np.eye(bands, dtype=np.float32), widths, axis=0)
    return membership / widths.astype(np.float32), np.ascontiguousarray(membership.T)

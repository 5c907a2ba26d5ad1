"""Operations on complex spectra held as two planes (real, imaginary) on axis 1."""

import torch

# Gains below -80 dB are raised to it before they are spread over the bins.
MASK_FLOOR = 1e-4


def erb_features(spectra: torch.Tensor, band_matrix: torch.Tensor) -> torch.Tensor:
    """Log band energies [batch, 1, time, bands] of spectra [batch, 2, time, bins]."""
    power = spectra[:, 0] ** 2 + spectra[:, 1] ** 2
    bands = torch.matmul(power, band_matrix)
    return (torch.log10(bands + 1e-10) * 10 / 40).unsqueeze(1)


def apply_erb_mask(
    spectrum: torch.Tensor, mask: torch.Tensor, band_inverse_matrix: torch.Tensor
) -> torch.Tensor:
    """Scales spectrum [n, 2, bins] by the band gains mask [n, bands], spread
    over the bins; real and imaginary parts get the same gain."""
    gains = torch.matmul(mask.clamp_min(MASK_FLOOR), band_inverse_matrix)
    return spectrum * gains.unsqueeze(1)


def complex_filter(coefficients: torch.Tensor, spectra: torch.Tensor) -> torch.Tensor:
    """Sum over the last axis (taps) of the complex products of coefficients
    and spectra, both [n, 2, bins, taps]; returns [n, 2, bins]."""
    xr, xi = spectra[:, 0], spectra[:, 1]
    wr, wi = coefficients[:, 0], coefficients[:, 1]
    real = (xr * wr - xi * wi).sum(-1)
    imag = (xi * wr + xr * wi).sum(-1)
    return torch.stack((real, imag), 1)


def frame_windows(frames: torch.Tensor, length: int, count: int) -> torch.Tensor:
    """The `count` runs of `length` consecutive frames of frames [b, c, time, x],
    starting at frames 0, 1, ...: [b, c, count, x, length], frame k of a run last."""
    return torch.stack([frames[:, :, k : k + count] for k in range(length)], -1)


def hop_major(x: torch.Tensor) -> torch.Tensor:
    """[batch, c, hops, ...] -> [batch * hops, c, ...]: one row per hop, as the
    engine sees a single hop."""
    return x.transpose(1, 2).flatten(0, 1)


def time_major(x: torch.Tensor, batch: int) -> torch.Tensor:
    """The inverse of hop_major."""
    return x.unflatten(0, (batch, -1)).transpose(1, 2)

"""Shared fixtures: model files written at test time."""

import itertools

import pytest

import oxamodel


@pytest.fixture
def model_file(tmp_path):
    """Factory writing a model file and returning its path.

    model_file()                                  a 48 kHz passthrough model
    model_file(sample_rate=16000, fft_size=320, hop_size=160, vad=oxamodel.VadConfig())
        a passthrough model with these NetworkConfig fields
    model_file(oxamodel.ModelDefinition(...))     any definition
    """
    names = itertools.count()

    def make(definition=None, /, **config):
        if definition is None:
            definition = oxamodel.ModelDefinition(config=oxamodel.NetworkConfig(**config))
        elif config:
            raise TypeError("give either a definition or NetworkConfig fields, not both")
        path = tmp_path / f"model-{next(names)}.oxamodel"
        oxamodel.write(definition, path)
        return path

    return make

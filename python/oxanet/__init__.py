"""The networks as PyTorch modules: the reference for the engine's hop and the
model that training exports to .oxamodel files.

    net = dfn3_size()
    random_init(net, seed=1)
    spectrum, probability, state = net.step(window, net.initial_state())
    enhanced, probabilities = net(spectra)      # a whole utterance
    write_model(net, "model.oxamodel", model_id="my-model")
"""

from .configs import DeepFilterNetConfig, DfnVadConfig, FastEnhancerConfig
from .deep_filter_net import DeepFilterNet, DfnVad
from .fast_enhancer import FastEnhancer
from .presets import (
    dfn3_size,
    fast_enhancer_b_size,
    tiny_deep_filter_net,
    tiny_dfn_vad,
    tiny_fast_enhancer,
)
from .streaming import Runner, StreamingNetwork
from .arena import persistent_arena_size, stack_arena_size
from .export import default_network_config, to_definition, write_model
from .random_init import random_init
from .onnx_export import export_onnx

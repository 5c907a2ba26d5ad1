"""The networks as PyTorch modules: the reference for the engine's hop and the
model that training exports to .oxamodel files. A development package: the
installed wheel and oxa_sdk never import it.

    net = random_init(dfn3_size(), seed=1).eval()
    spectrum, probability, state = net.step(window, net.initial_state())
    enhanced, probabilities = net(spectra)      # a whole utterance, batched
    write_model(net, "model.oxamodel", model_id="my-model")
    export_onnx(net, "step.onnx")
"""

from .arena import persistent_arena_size, stack_arena_size
from .configs import DeepFilterNetConfig, DfnVadConfig, FastEnhancerConfig
from .deep_filter_net import DeepFilterNet, DfnVad
from .export import default_network_config, to_definition, weights_record, write_model
from .fast_enhancer import FastEnhancer
from .fit import fit_arena_sizes
from .onnx_export import export_onnx
from .presets import (
    dfn3_size,
    fast_enhancer_b_size,
    tiny_deep_filter_net,
    tiny_dfn_vad,
    tiny_fast_enhancer,
)
from .random_init import random_init
from .streaming import Runner, StreamingNetwork

"""Writer, reader and inspector for .oxamodel files.

    model = ModelDefinition(config=NetworkConfig(sample_rate=16000, fft_size=320, hop_size=160))
    write(model, "model.oxamodel")
    assert read("model.oxamodel") == model
"""

from . import examples, samples
from .container import FORMAT_VERSION, decode, encode, parse_model_file, read, write
from .errors import *  # noqa: F403
from .network_records import *  # noqa: F403
from .records import *  # noqa: F403
from .schema import Duration, tensors

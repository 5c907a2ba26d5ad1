import pytest

import oxa_sdk

P = oxa_sdk.ProcessorParameter
V = oxa_sdk.VadParameter
MEMBERS = [
    (P, "Bypass", 0),
    (P, "EnhancementLevel", 1),
    (P, "VoiceGain", 2),
    (V, "SpeechHoldDuration", 0),
    (V, "Sensitivity", 1),
    (V, "MinimumSpeechDuration", 2),
]


@pytest.mark.parametrize("cls, name, value", MEMBERS)
def test_members(cls, name, value):
    member = getattr(cls, name)
    assert type(member) is cls
    assert member is getattr(cls, name)
    assert repr(member) == str(member) == f"{cls.__name__}.{name}"
    assert int(member) == value
    assert member == value and value == member and not member != value
    assert member != value + 1
    assert member == member and not member != member


def test_class_docstrings():
    assert P.__doc__.startswith("Configurable parameters for audio enhancement.")
    assert V.__doc__.startswith("Configurable parameters for Voice Activity Detection.")


def test_no_constructor():
    for cls in (P, V):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            cls(0)


class Index:
    """An integer-like object that is not an int."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_comparisons_across_classes_and_types():
    assert P.Bypass != P.EnhancementLevel
    assert not P.Bypass == V.SpeechHoldDuration
    assert P.Bypass != V.SpeechHoldDuration
    assert P.EnhancementLevel == True  # noqa: E712 - bool is an int
    assert P.Bypass != 0.0 and P.Bypass != "Bypass" and P.Bypass != None  # noqa: E711
    assert P.Bypass != 2**70  # too wide for a C long: not equal, no error
    assert P.EnhancementLevel == Index(1) and not P.EnhancementLevel != Index(1)
    assert V.Sensitivity != Index(2) and not V.Sensitivity == Index(2)


@pytest.mark.parametrize(
    "operation",
    [
        lambda: P.Bypass < P.VoiceGain,
        lambda: P.Bypass <= 0,
        lambda: V.Sensitivity > 0,
        lambda: hash(P.Bypass),
        lambda: {V.Sensitivity: 1},
        lambda: {P.Bypass},
    ],
)
def test_not_ordered_and_not_hashable(operation):
    with pytest.raises(TypeError):
        operation()

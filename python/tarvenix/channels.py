"""Channel names and the converter's multiplexer codes.

The multiplexer code's low nibble selects the + input and its high nibble
the - input: 0-B are the external inputs in0..in11, C = AO1, D = AO2,
E = the converter's reference, F = ground. A single-ended channel is its
input against ground ("in3" = F3h); a differential pair is written
"in0-in1" (+in0, -in1: code 10h) or as a tuple ("in0", "in1")."""

from __future__ import annotations

from functools import lru_cache
from typing import Tuple, Union

Channel = Union[str, int, Tuple[str, str]]

_INPUTS = {f"in{i}": i for i in range(12)}
_INPUTS.update({"ao1": 0xC, "ao2": 0xD, "ref": 0xE, "gnd": 0xF})
# the command-line tool's name of ground against ground (FFh)
_INPUTS["zero"] = 0xF

GAIN_REGISTERS = {1: 0xE0, 10: 0xE1, 100: 0xE2}


def _input(name: str) -> int:
    key = name.strip().lower()
    if key not in _INPUTS:
        raise ValueError(f"unknown input '{name}': expected in0..in11, ao1, ao2, ref or gnd")
    return _INPUTS[key]


def mux_code(channel: Channel) -> int:
    """The multiplexer code of a channel name, pair or raw code 0-255."""
    try:
        return _cached_code(channel)
    except TypeError:
        if isinstance(channel, (str, int, tuple)):
            raise
        return _code(channel)      # unhashable: explains what a channel is


@lru_cache(maxsize=512)   # names are parsed once: a reading costs a few microseconds
def _cached_code(channel: Channel) -> int:
    return _code(channel)


def _code(channel: Channel) -> int:
    if isinstance(channel, bool):
        raise TypeError("a channel is a name, a pair of names or a code 0-255")
    if isinstance(channel, int):
        if not 0 <= channel <= 0xFF:
            raise ValueError(f"multiplexer code {channel} outside 0-255")
        return channel
    if isinstance(channel, tuple):
        if len(channel) != 2:
            raise ValueError(f"a differential pair has two inputs, not {len(channel)}")
        plus, minus = (_input(c) for c in channel)
    elif isinstance(channel, str):
        if "-" in channel:
            parts = channel.split("-")
            if len(parts) != 2:
                raise ValueError(f"bad differential pair '{channel}': expected e.g. 'in0-in1'")
            plus, minus = (_input(p) for p in parts)
        else:
            plus, minus = _input(channel), 0xF
    else:
        raise TypeError(f"a channel is a name, a pair of names or a code 0-255, not {type(channel).__name__}")
    if plus == minus and plus != 0xF:   # "gnd" alone is FFh, the zero measurement
        raise ValueError(f"channel {channel!r} has the same input on both sides")
    return (minus << 4) | plus


def channel_name(channel: Channel) -> str:
    """A readable name for a channel as given (for messages and plots)."""
    if isinstance(channel, tuple):
        return f"{channel[0]}-{channel[1]}"
    if isinstance(channel, int):
        return f"mux {channel:02X}h"
    return channel


def gain_register(gain: int) -> int:
    """Gain 1, 10 or 100; the library would take any other value as gain 1
    without a word, so it is refused here."""
    try:
        return GAIN_REGISTERS[gain]
    except (KeyError, TypeError):
        raise ValueError(f"gain must be 1, 10 or 100, not {gain!r}") from None

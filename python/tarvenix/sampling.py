"""The result of a transient sampling run as NumPy arrays."""

from __future__ import annotations

from pathlib import Path
from typing import List, Optional, Sequence, Tuple

import numpy as np

from .channels import channel_name

RING = 0x6000
OVER_RANGE = np.float32(99.999)


class Sampling:
    """Times and volts of one sampling run.

    times, volts: float64 arrays of shape (channels, count); times in
    seconds relative to the trigger sample (time 0 on the trigger channel,
    the other channels of the same scan later by their position x interval).
    digits: the converter's raw 12-bit values, same shape.
    lost: number of lost-sample events (0 = none)."""

    def __init__(self, channels, gains, interval_us, pre, trigger_entry, trigger_index, lost,
                 times, volts, digits):
        self.channels = list(channels)
        self.names = [channel_name(c) for c in self.channels]
        self.gains = list(gains)
        self.interval_us = interval_us
        self.pre = pre
        self.trigger_entry = trigger_entry
        self.trigger_index = trigger_index
        self.lost = lost
        self.times = times
        self.volts = volts
        self.digits = digits
        # the trigger as asked (None = immediate start); set by Box.sample
        self.trigger: Optional[str] = None
        self.level = 0.0

    @classmethod
    def from_buffers(cls, channels: Sequence, gains: Sequence[int], interval_us: int, count: int, pre: int,
                     trigger_entry: int, trigger_index: int, lost: int, output: np.ndarray,
                     ring: np.ndarray) -> "Sampling":
        """Arrays from the library's output block (per channel count times,
        then count volts, 32-bit floats) and the sample ring."""
        n = len(channels)
        block = output[:2 * count * n].reshape(n, 2, count)
        volts = block[:, 1, :].astype(np.float64)
        # Position of each channel after the trigger channel within one scan.
        rel = (np.arange(1, n + 1) - trigger_entry) % n
        step = np.arange(count) * n
        times = ((rel - pre * n)[:, None] + step) * (interval_us * 1e-6)
        start = (trigger_index - pre * n) % RING
        digits = ring[(start + rel[:, None] + step) % RING]
        return cls(channels, gains, interval_us, pre, trigger_entry, trigger_index, lost, times, volts, digits)

    def __len__(self) -> int:
        return len(self.channels)

    def __getitem__(self, channel) -> Tuple[np.ndarray, np.ndarray]:
        """(times, volts) of one channel, by name, given channel or position."""
        i = self._index(channel)
        return self.times[i], self.volts[i]

    def _index(self, channel) -> int:
        if isinstance(channel, int) and not isinstance(channel, bool) and channel not in self.channels:
            return range(len(self.channels))[channel]
        for i, (c, name) in enumerate(zip(self.channels, self.names)):
            if channel == c or channel == name:
                return i
        raise KeyError(f"{channel!r} was not sampled (channels: {', '.join(self.names)})")

    @property
    def over_range(self) -> np.ndarray:
        """True where a sample was outside the converter's range (+-99.999 V)."""
        return np.abs(self.volts) == float(OVER_RANGE)

    def save_dat(self, directory=".") -> List[Path]:
        """Writes CH0TIME.DAT, CH0VOLT.DAT, CH1TIME.DAT ... (little-endian
        32-bit floats, no header), the sampling files the setup program writes."""
        d = Path(directory)
        written = []
        for i in range(len(self.channels)):
            for kind, data in (("TIME", self.times[i]), ("VOLT", self.volts[i])):
                p = d / f"CH{i}{kind}.DAT"
                p.write_bytes(np.asarray(data, dtype="<f4").tobytes())
                written.append(p)
        return written

    def to_csv(self, path, box: str = "unknown", calibration: str = "unknown", date: str = "") -> Path:
        """Writes the sampling as CSV, by the rules of `tarvenix sample -o FILE.csv`:
        the settings as "#" lines (date, box, calibration, interval, trigger,
        pre-trigger), a header row ("time [s]", "in0 [V]" ...) and one row per
        sample, times relative to the trigger. Written whole or not at all."""
        from .formats import Settings, csv_text, write_whole
        text = csv_text(self.names, self.volts, self.interval_us, self.pre, self.trigger_entry,
                        self.trigger, self.level, self.lost, Settings(date, box, calibration))
        return write_whole(path, text.encode())

    def to_sigrok(self, path) -> Path:
        """Writes the sampling as a sigrok session file (.sr): analog channels
        with their names, the sample rate per channel and the volts as float32."""
        from .formats import sigrok_bytes, sigrok_entries, write_whole
        return write_whole(path, sigrok_bytes(sigrok_entries(self.names, self.volts, self.interval_us)))

    def plot(self, path=None, title: Optional[str] = None):
        """A figure of every channel's volts over time; written as PNG when
        path is given. Returns the Matplotlib figure (shown inline in a notebook)."""
        from .plot import plot_traces
        traces = [(name, t, v) for name, t, v in zip(self.names, self.times, self.volts)]
        if title is None:
            # the box converts one input per interval, the channels in turn:
            # each channel is sampled every n intervals
            n = len(self.channels)
            if n == 1:
                title = f"1 channel, {self.interval_us} us interval"
            else:
                title = (f"{n} channels, {self.interval_us} us between conversions, "
                         f"{n * self.interval_us} us per channel")
            if self.lost:
                title += f", {self.lost} samples lost"
        return plot_traces(traces, path, title)

    def __repr__(self) -> str:
        return (f"<Sampling {', '.join(self.names)}: {self.times.shape[1]} samples each, "
                f"{self.interval_us} us, pre {self.pre}, lost {self.lost}>")

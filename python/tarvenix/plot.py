"""Plots of sampled signals as PNG files, without a display (Agg canvas)."""

from __future__ import annotations

import re
from pathlib import Path
from typing import Iterable, Optional, Sequence, Tuple

import numpy as np


class DatFileError(ValueError):
    """A sampling file that cannot be plotted."""


def read_dat(path) -> np.ndarray:
    """A sampling file: little-endian 32-bit floats, no header."""
    p = Path(path)
    try:
        data = p.read_bytes()
    except OSError as err:
        raise DatFileError(f"{p}: cannot read ({err.strerror or err})") from None
    if len(data) == 0 or len(data) % 4:
        raise DatFileError(f"{p}: {len(data)} bytes is not a whole number of 32-bit floats")
    return np.frombuffer(data, dtype="<f4").astype(np.float64)


def _label(time_file, volt_file) -> str:
    m = re.match(r"(.*?)VOLT$", Path(volt_file).stem, re.IGNORECASE)
    return m.group(1) if m and m.group(1) else Path(volt_file).stem


def read_pairs(files: Sequence) -> list:
    """[(label, times, volts)] from TIME/VOLT file pairs."""
    if not files or len(files) % 2:
        raise DatFileError("give the sampling files in pairs: TIME file, then VOLT file "
                           "(e.g. CH0TIME.DAT CH0VOLT.DAT)")
    traces = []
    for tf, vf in zip(files[0::2], files[1::2]):
        t, v = read_dat(tf), read_dat(vf)
        if len(t) != len(v):
            raise DatFileError(f"{tf} holds {len(t)} times but {vf} {len(v)} volts")
        if not np.all(np.isfinite(t)):
            raise DatFileError(f"{tf}: not a time file (values that are not numbers)")
        traces.append((_label(tf, vf), t, v))
    return traces


def _time_unit(traces) -> Tuple[float, str]:
    span = max(float(np.max(np.abs(t))) for _, t, _ in traces)
    if span < 1e-3:
        return 1e6, "us"
    if span < 1.0:
        return 1e3, "ms"
    return 1.0, "s"


def plot_traces(traces: Iterable[Tuple[str, np.ndarray, np.ndarray]], path=None,
                title: Optional[str] = None):
    """Volts over time, one line per trace; the trigger (t = 0) marked.
    Uses the Agg canvas directly, so no display and no pyplot state."""
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    traces = list(traces)
    fig = Figure(figsize=(10, 5), dpi=100)
    FigureCanvasAgg(fig)
    ax = fig.add_subplot()
    scale, unit = _time_unit(traces)
    for label, t, v in traces:
        ax.plot(np.asarray(t) * scale, v, label=label, linewidth=1)
    ax.axvline(0.0, color="grey", linestyle=":", linewidth=1, label="trigger (t = 0)")
    ax.set_xlabel(f"time after trigger ({unit})")
    ax.set_ylabel("V")
    ax.grid(True, alpha=0.3)
    if title:
        ax.set_title(title)
    ax.legend()   # the traces by name, and the trigger line
    fig.tight_layout()
    if path is not None:
        fig.savefig(str(path), format="png")
    return fig

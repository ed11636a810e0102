"""The file formats of a sampling, written by the same rules as the
command-line tool `tarvenix sample` (one rule each, kept in step with
app/formats):

CSV: "#" lines with the settings (date, box, calibration, interval,
trigger, pre-trigger, lost samples, each channel's place in a scan), a
header row ("time [s]", then "<channel> [V]"), one row per sample. The time
is that of the trigger channel's sample, relative to the trigger, in
seconds with six decimals; volts are the library's 32-bit floats, each
written as the shortest text that reads back as exactly that float.

sigrok session (.sr): a zip of "version" ("2"), "metadata" (ini text: the
sample rate per channel, the analog channels by name) and one chunk of
little-endian float32 volts per channel ("analog-1-<channel>-1")."""

from __future__ import annotations

import os
import tempfile
import zipfile
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path
from typing import List, Optional, Sequence

import numpy as np


@dataclass
class Settings:
    """What the "#" lines of a CSV say besides the samples."""
    date: str = ""              # ISO 8601 UTC; empty = now
    box: str = "unknown"        # "device code 1000h at port 378h"
    calibration: str = "unknown"


def iso_utc(when: Optional[datetime] = None) -> str:
    when = when or datetime.now(timezone.utc)
    return when.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def float_text(v) -> str:
    """The shortest fixed-notation text that reads back as exactly this float32."""
    f = np.float32(v)
    if np.isnan(f):
        return "nan"
    if np.isinf(f):
        return "-inf" if f < 0 else "inf"
    return np.format_float_positional(f, unique=True, trim="-")


def micros_as_seconds(us: int) -> str:
    sign = "-" if us < 0 else ""
    us = abs(int(us))
    return f"{sign}{us // 1000000}.{us % 1000000:06d}"


def offset_us(k: int, n: int, trigger_entry: int, interval_us: int) -> int:
    """How much later than its row's time channel k (0-based) is sampled."""
    return ((k + n - (trigger_entry - 1)) % n) * interval_us


def csv_text(names: Sequence[str], volts, interval_us: int, pre: int, trigger_entry: int,
             trigger: Optional[str], level: float, lost: int, settings: Settings,
             units: Optional[Sequence[str]] = None) -> str:
    volts = np.asarray(volts, dtype=np.float32)
    n, count = volts.shape
    units = list(units) if units is not None else ["V"] * n
    out: List[str] = ["# tarvenix sampling\n",
                      f"# date: {settings.date or iso_utc()}\n",
                      f"# box: {settings.box}\n",
                      f"# calibration: {settings.calibration}\n",
                      f"# interval: {interval_us} us between conversions, {interval_us * n} us per channel\n"]
    if trigger in (None, "immediate"):
        out.append("# trigger: none\n")
    else:
        out.append(f"# trigger: {names[trigger_entry - 1]} {trigger} {float_text(level)} V\n")
    out.append(f"# pre-trigger: {pre} samples per channel\n")
    out.append(f"# lost-sample events: {lost}\n")
    out.append("# sampled after the row's time:" + ",".join(
        f" {names[k]} +{offset_us(k, n, trigger_entry, interval_us)} us" for k in range(n)) + "\n")
    out.append("time [s]" + "".join(f",{names[k]} [{units[k]}]" for k in range(n)) + "\n")
    texts = [[float_text(v) for v in volts[k]] for k in range(n)]
    for i in range(count):
        t = (i - pre) * n * interval_us
        out.append(micros_as_seconds(t) + "".join("," + texts[k][i] for k in range(n)) + "\n")
    return "".join(out)


def rate_text(hz: float) -> str:
    # whole hertz only: a rate such as 6666.67 Hz is written rounded (half up, as llround)
    return f"{int(np.floor(hz + 0.5))} Hz"


def sigrok_metadata(names: Sequence[str], interval_us: int) -> str:
    n = len(names)
    m = ["[global]\n", "sigrok version=0.5.2\n", "\n", "[device 1]\n",
         f"samplerate={rate_text(1e6 / (interval_us * n))}\n", "total probes=0\n", f"total analog={n}\n"]
    m += [f"analog{k + 1}={name}\n" for k, name in enumerate(names)]
    return "".join(m)


def sigrok_entries(names: Sequence[str], volts, interval_us: int) -> List[tuple]:
    volts = np.asarray(volts, dtype="<f4")
    entries = [("version", b"2"), ("metadata", sigrok_metadata(names, interval_us).encode())]
    entries += [(f"analog-1-{k + 1}-1", volts[k].tobytes()) for k in range(len(names))]
    return entries


def write_whole(path, data: bytes) -> Path:
    """Writes data to a temporary file beside path and renames it over
    path: the file is whole or not there (the old one stays)."""
    path = Path(os.path.realpath(path))
    if path.is_dir():
        raise IsADirectoryError(str(path))
    if path.exists() and not os.access(path, os.W_OK):
        raise PermissionError(f"{path}: may not be written")
    mode = path.stat().st_mode & 0o7777 if path.exists() else None
    fd, tmp = tempfile.mkstemp(prefix=f".{path.name}.tmp-", dir=path.parent)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        if mode is None:
            umask = os.umask(0)
            os.umask(umask)
            mode = 0o666 & ~umask
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except FileNotFoundError:
            pass
        raise
    return path


def sigrok_bytes(entries) -> bytes:
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()

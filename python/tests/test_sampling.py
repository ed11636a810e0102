"""Transient sampling into NumPy arrays: a triggered sine recovered from the
arrays, the ring turned into arrays, plots and the plot command."""

import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

from conftest import REPO, TRUTH
from tarvenix.plot import read_dat

LEVEL, AMPLITUDE, HZ = TRUTH["sine"]
DIGIT = 20.0 / 4096
EXAMPLE = REPO / "examples" / "python" / "sample_sine.py"


def fit_sine(t, v):
    """Least-squares a*sin + b*cos + c, frequency from the spectrum, refined
    on a grid. Returns (hz, amplitude, offset, phase at t = 0)."""
    spectrum = np.abs(np.fft.rfft(v - v.mean()))
    f0 = np.argmax(spectrum) / (len(v) * (t[1] - t[0]))
    best = None
    for span, steps in ((0.05 * f0, 201), (0.001 * f0, 201)):
        centre = f0 if best is None else best[0]
        for f in np.linspace(centre - span, centre + span, steps):
            m = np.column_stack([np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t), np.ones_like(t)])
            coef, res, *_ = np.linalg.lstsq(m, v, rcond=None)
            if best is None or res[0] < best[1]:
                best = (f, res[0], coef)
    f, _, (a, b, c) = best
    return f, np.hypot(a, b), c, np.arctan2(b, a)


def test_triggered_sine_is_recovered_from_the_arrays(box):
    pre = 400
    s = box.sample(["in0", "in2", "in2"], interval_us=100, count=4000, trigger="rising", level=LEVEL,
                   pre=pre, trigger_channel="in2", timeout=2.0)
    assert s.lost == 0 and s.times.shape == s.volts.shape == (3, 4000)
    # the trigger sample of in2 is at t = 0 and is the first at or above the level
    t, v = s.times[1], s.volts[1]
    assert t[pre] == 0.0 and np.all(np.diff(t) == pytest.approx(300e-6))
    assert v[pre - 1] < LEVEL <= v[pre] + DIGIT
    fits = [fit_sine(s.times[i], s.volts[i]) for i in (1, 2)]
    for hz, amplitude, offset, phase in fits:
        assert hz == pytest.approx(HZ, rel=1e-3)
        assert amplitude == pytest.approx(AMPLITUDE, abs=2 * DIGIT)
        assert offset == pytest.approx(LEVEL, abs=2 * DIGIT)
        # a rising edge through the sine's mean: phase 0 at the trigger, late by
        # up to one sampling period of the trigger channel (three entries x 100 us)
        assert -0.01 < phase < 2 * np.pi * HZ * (t[1] - t[0]) + 0.01
    # the second in2 entry's times are its own (one interval after the trigger
    # channel): both fits see the same sine
    assert fits[0][3] == pytest.approx(fits[1][3], abs=0.005)
    assert s["in0"][1].mean() == pytest.approx(TRUTH["in0"], abs=2 * DIGIT)


@pytest.mark.parametrize("channels, count, pre, trigger", [
    (["in2"], 24575, 0, None),                      # the whole ring, one channel
    (["in2", "in1"], 10000, 5000, "rising"),        # a record that wraps round the ring end
    (["in1", "in2", "in0"], 8000, 100, "falling"),
])
def test_ring_samples_and_volts_belong_together(box, channels, count, pre, trigger):
    s = box.sample(channels, interval_us=100, count=count, trigger=trigger, level=LEVEL, pre=pre,
                   trigger_channel="in2", timeout=5.0)
    assert s.digits.shape == s.volts.shape == s.times.shape == (len(channels), count)
    for digits, volts in zip(s.digits, s.volts):
        # the library converts each digit value to one voltage, increasing:
        # a sample taken from the wrong ring place breaks this
        order = np.lexsort((volts, digits))
        d, v = digits[order], volts[order]
        same = d[1:] == d[:-1]
        assert np.all(v[1:][same] == v[:-1][same])
        assert np.all(v[1:][~same] > v[:-1][~same])
    k = channels.index("in2")
    if trigger is not None:
        before, at = s.volts[k][pre - 1], s.volts[k][pre]
        if trigger == "rising":
            assert before < LEVEL <= at + DIGIT
        else:
            assert before > LEVEL >= at - DIGIT


def _assert_png_not_blank(path: Path):
    from matplotlib.image import imread
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    img = imread(str(path))
    rgb = img[..., :3].reshape(-1, 3)
    ink = np.any(rgb < 0.9, axis=1).mean()
    assert 0.005 < ink < 0.5, f"{path}: {ink:.3%} of the pixels drawn"
    assert len(np.unique((rgb * 255).astype(np.uint8), axis=0)) > 10


def test_plot_file_is_written_and_shows_the_traces(box, tmp_path):
    s = box.sample(["in2", "in1"], interval_us=100, count=2000, trigger="rising", level=LEVEL, pre=200)
    fig = s.plot(tmp_path / "s.png")
    _assert_png_not_blank(tmp_path / "s.png")
    line = fig.axes[0].lines[0]
    assert np.array_equal(line.get_ydata(), s.volts[0])
    # the title's periods are those of the recorded times; the trigger line is named
    per_channel = round(float(np.median(np.diff(s.times[0]))) * 1e6)
    assert per_channel == 200
    assert fig.axes[0].get_title() == f"2 channels, 100 us between conversions, {per_channel} us per channel"
    labels = [t.get_text() for t in fig.axes[0].get_legend().get_texts()]
    assert labels == ["in2", "in1", "trigger (t = 0)"]
    one = box.sample(["in0"], interval_us=100, count=500)
    assert round(float(np.median(np.diff(one.times[0]))) * 1e6) == 100
    assert one.plot().axes[0].get_title() == "1 channel, 100 us interval"


def _run(args, cwd, timeout=120):
    return subprocess.run([sys.executable, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ))


def test_plot_command_draws_sampling_files(box, tmp_path):
    s = box.sample(["in2", "in0"], interval_us=100, count=500, trigger="rising", level=LEVEL, pre=50)
    s.save_dat(tmp_path)
    assert np.array_equal(read_dat(tmp_path / "CH1VOLT.DAT"), s.volts[1].astype(np.float32))
    out = _run(["-m", "tarvenix", "plot", "CH0TIME.DAT", "CH0VOLT.DAT", "CH1TIME.DAT", "CH1VOLT.DAT",
                "-o", "both.png"], tmp_path)
    assert out.returncode == 0, out.stderr
    _assert_png_not_blank(tmp_path / "both.png")
    out = _run(["-m", "tarvenix", "plot", "CH0TIME.DAT", "CH0VOLT.DAT"], tmp_path)
    assert out.returncode == 0 and (tmp_path / "CH0VOLT.png").is_file()


@pytest.mark.parametrize("files, message", [
    (["CH0TIME.DAT"], "in pairs"),
    (["CH0TIME.DAT", "MISSING.DAT"], "MISSING.DAT: cannot read"),
    (["CH0TIME.DAT", "ODD.DAT"], "ODD.DAT: 6 bytes is not a whole number"),
    (["CH0TIME.DAT", "SHORT.DAT"], "holds 500 times but SHORT.DAT 499 volts"),
])
def test_plot_command_refuses_bad_files(tmp_path, files, message):
    (tmp_path / "CH0TIME.DAT").write_bytes(np.zeros(500, "<f4").tobytes())
    (tmp_path / "ODD.DAT").write_bytes(b"\0" * 6)
    (tmp_path / "SHORT.DAT").write_bytes(np.zeros(499, "<f4").tobytes())
    out = _run(["-m", "tarvenix", "plot", *files, "-o", "x.png"], tmp_path)
    assert out.returncode == 2 and message in out.stderr
    assert not (tmp_path / "x.png").exists()


def test_example_script_recovers_the_sine(tmp_path):
    # its own process: its own simulated box from the same box file
    out = _run([str(EXAMPLE), "--output", "sine.png"], tmp_path, timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    m = re.search(r"in2: ([\d.]+) Hz, amplitude ([\d.]+) V", out.stdout)
    assert m, out.stdout
    assert float(m.group(1)) == pytest.approx(HZ, rel=0.005)
    assert float(m.group(2)) == pytest.approx(AMPLITUDE, rel=0.01)
    in0 = re.search(r"in0: ([+-][\d.]+) V", out.stdout)
    assert in0 and float(in0.group(1)) == pytest.approx(TRUTH["in0"], abs=2 * DIGIT)
    _assert_png_not_blank(tmp_path / "sine.png")
    assert (tmp_path / "CH0VOLT.DAT").stat().st_size == 4 * 4000


def test_too_short_intervals_lose_samples_or_stop(box, caplog):
    from tarvenix import errors as E
    with pytest.raises(E.SamplingError, match="no new sample within 2 status reads"):
        box.sample(["in0", "in1"], interval_us=2, count=2000)
    s = box.sample(["in0", "in1"], interval_us=10, count=2000)
    assert s.lost > 0
    assert f"{s.lost} samples lost" in [r.getMessage() for r in caplog.records if r.name == "tarvenix"]
    assert "samples lost" in s.plot().axes[0].get_title()

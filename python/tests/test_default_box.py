"""The built-in default box, as a new user meets it: the README's example and
examples/python/sample_sine.py run on it without a box file and end with
readings, not a trigger time-out. The truth is read from boxes/default.box,
the file the default box is built from."""

import os
import re
import subprocess
import sys

import pytest

from conftest import REPO

DIGIT = 20.0 / 4096


def default_box_truth():
    truth = {}
    for line in (REPO / "boxes" / "default.box").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if "=" in line:
            key, value = (part.strip() for part in line.split("=", 1))
            truth[key] = value
    return truth


def readme_example():
    """The Python example of the README (or of docs/, where the README's
    sections may move): the block that begins with 'import logging, tarvenix'."""
    for doc in [REPO / "README.md", *sorted((REPO / "docs").glob("*.md"))]:
        if doc.is_file():
            m = re.search(r"```python\n(import logging, tarvenix\n.*?)```", doc.read_text(), re.S)
            if m:
                return m.group(1)
    pytest.fail("no Python example beginning 'import logging, tarvenix' in README.md or docs/")


def run_on_default_box(args, cwd, timeout=300):
    # the default box: no box file; its EEPROM in a private state directory,
    # its calibration in a private data directory (not the session box's)
    env = {k: v for k, v in os.environ.items() if k != "TARVENIX_SIM_BOX"}
    env["XDG_STATE_HOME"] = str(cwd / "state")
    (cwd / "data").mkdir()
    env["TARVENIX_DIR"] = str(cwd / "data") + "/"
    return subprocess.run([sys.executable, *args], cwd=cwd, capture_output=True, text=True,
                          timeout=timeout, env=env)


def test_readme_example_runs_on_the_default_box(tmp_path):
    (tmp_path / "example.py").write_text(readme_example())
    out = run_on_default_box(["example.py"], tmp_path)
    assert out.returncode == 0, out.stdout + out.stderr
    assert "TriggerTimeout" not in out.stderr
    assert (tmp_path / "signals.png").stat().st_size > 0
    assert (tmp_path / "CH0VOLT.DAT").stat().st_size > 0


def test_sample_sine_example_measures_the_default_box_sine(tmp_path):
    truth = default_box_truth()
    kind, level, amplitude, hz = truth["adc.in2"].split()
    assert kind == "sine"
    out = run_on_default_box([str(REPO / "examples" / "python" / "sample_sine.py")], tmp_path)
    assert out.returncode == 0, out.stdout + out.stderr
    m = re.search(r"in2: ([\d.]+) Hz, amplitude ([\d.]+) V, mean ([+-][\d.]+) V", out.stdout)
    assert m, out.stdout
    assert float(m.group(1)) == pytest.approx(float(hz), rel=0.005)
    assert float(m.group(2)) == pytest.approx(float(amplitude), rel=0.01)
    # in0 is a sine too: its mean over 200 conversions is near its level,
    # in1 a square around its level
    for ch in ("in0", "in1"):
        kind, level_ch, amp_ch, _ = truth[f"adc.{ch}"].split()
        r = re.search(rf"{ch}: ([+-][\d.]+) V", out.stdout)
        assert r and abs(float(r.group(1)) - float(level_ch)) <= float(amp_ch) + 10 * DIGIT, out.stdout


def test_default_box_gives_pulse_frequency_and_counts(tmp_path):
    truth = default_box_truth()
    (tmp_path / "timers.py").write_text(
        "import tarvenix\n"
        "with tarvenix.Box() as box:\n"
        "    box.autosetup()\n"
        "    print(repr(box.pulse_width()), repr(box.frequency(gate=100)))\n"
        "    print(box.read_p1())\n")
    out = run_on_default_box(["timers.py"], tmp_path)
    assert out.returncode == 0, out.stdout + out.stderr
    pulse, hz = map(float, out.stdout.splitlines()[0].split())
    assert pulse == pytest.approx(float(truth["timer.pulse_high_us"]) * 1e-6, rel=0.01)
    assert hz == pytest.approx(float(truth["timer.freq_hz"]), rel=0.02)
    assert int(out.stdout.splitlines()[1]) == int(truth["p1"].rstrip("h"), 16)

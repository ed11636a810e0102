"""A sampling written as CSV and as a sigrok session by the package, by the
rules of the command-line tool (tests/cli compares the two byte for byte)."""

import shutil
import struct
import subprocess
import zipfile

import numpy as np

from conftest import TRUTH

LEVEL = TRUTH["sine"][0]


def test_csv_rows_hold_the_sampling_relative_to_the_trigger(box, tmp_path):
    # triggered on the second entry: the first one of each scan comes after it
    s = box.sample(["in0", "in2"], interval_us=100, count=300, trigger="rising", level=LEVEL, pre=30,
                   trigger_channel="in2")
    path = s.to_csv(tmp_path / "s.csv", box="device code 1000h at port 378h")
    lines = path.read_text().splitlines()
    comments = [l for l in lines if l.startswith("#")]
    assert "# trigger: in2 rising 0.5 V" in comments
    assert "# sampled after the row's time: in0 +100 us, in2 +0 us" in comments
    assert "# box: device code 1000h at port 378h" in comments
    rows = [l.split(",") for l in lines[len(comments) + 1:]]
    assert lines[len(comments)] == "time [s],in0 [V],in2 [V]"
    assert len(rows) == 300
    times = np.array([float(r[0]) for r in rows])
    # the library's own times: the trigger channel's are the rows', the other one lies 100 us later
    assert np.allclose(times, s.times[1], atol=1e-9) and np.allclose(times + 100e-6, s.times[0], atol=1e-9)
    for k in (0, 1):
        assert np.array_equal(np.array([np.float32(r[k + 1]) for r in rows]), s.volts[k].astype(np.float32))
    assert rows[30][0] == "0.000000" and float(rows[29][2]) < LEVEL <= float(rows[30][2])


def test_sigrok_session_holds_names_rate_and_volts(box, tmp_path):
    s = box.sample(["in2", "in1"], interval_us=50, count=1000)
    path = s.to_sigrok(tmp_path / "s.sr")
    with zipfile.ZipFile(path) as z:
        assert z.read("version") == b"2"
        meta = z.read("metadata").decode()
        assert "samplerate=10000 Hz\n" in meta and "analog1=in2\nanalog2=in1\n" in meta
        assert np.array_equal(np.frombuffer(z.read("analog-1-2-1"), "<f4"), s.volts[1].astype(np.float32))
    if shutil.which("sigrok-cli"):
        show = subprocess.run(["sigrok-cli", "-i", path, "--show"], capture_output=True, text=True)
        assert "Samplerate: 10000" in show.stdout and "- in1: analog" in show.stdout


def test_a_file_that_may_not_be_written_keeps_its_content(box, tmp_path):
    import os
    import pytest
    s = box.sample(["in1"], interval_us=100, count=10)
    ro = tmp_path / "ro.csv"
    ro.write_text("kept\n")
    ro.chmod(0o444)
    if not os.access(ro, os.W_OK):   # root may write anything
        with pytest.raises(PermissionError):
            s.to_csv(ro)
        assert ro.read_text() == "kept\n"
    with pytest.raises(FileNotFoundError):
        s.to_sigrok(tmp_path / "missing" / "s.sr")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["ro.csv"]

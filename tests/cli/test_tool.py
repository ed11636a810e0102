"""The tarvenix command-line tool end to end on the simulated box (the
examples' box: in0 a 50 Hz sine of 2 V, in1 0.75 V dc, P1 = 5Ah), each test
in its own data directory. sigrok-cli reads the session files back."""

import os
import signal
import shutil
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path

import pytest

TOOL = os.environ["TARVENIX_CLI"]
sys.path.insert(0, os.environ["TARVENIX_PYTHON_SOURCE"])


@pytest.fixture(scope="module")
def calibrated(tmp_path_factory):
    """A box set up once: its data directory and EEPROM image are copied for each test."""
    base = tmp_path_factory.mktemp("box")
    (base / "data").mkdir()
    (base / "state").mkdir()
    for f in Path(os.environ["TARVENIX_BITSTREAMS"]).glob("*.LCB"):
        shutil.copy(f, base / "data")
    env = environment(base)
    r = subprocess.run([TOOL, "setup", "--yes"], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return base


def environment(base):
    box = base / "box"
    box.write_text(Path(os.environ["TARVENIX_EXAMPLES_BOX"]).read_text()
                   + f"eeprom.image = {base / 'state' / 'eeprom.bin'}\n")
    env = dict(os.environ, TARVENIX_BACKEND="sim", TARVENIX_SIM_BOX=str(box), TARVENIX_DIR=f"{base / 'data'}/",
               XDG_STATE_HOME=str(base / "state"), LC_ALL="C")
    env.pop("TARVENIX_TRACE", None)
    env.pop("TARVENIX_SIM_REALTIME", None)
    return env


@pytest.fixture
def box(calibrated, tmp_path):
    shutil.copytree(calibrated, tmp_path / "b")
    env = environment(tmp_path / "b")
    work = tmp_path / "work"
    work.mkdir()

    def run(*args, stdin=subprocess.DEVNULL):
        return subprocess.run([TOOL, *args], env=env, cwd=work, stdin=stdin, capture_output=True, text=True,
                              timeout=120)
    run.env, run.work = env, work
    return run


def csv_body(path):
    lines = Path(path).read_text().splitlines()
    comments = [l for l in lines if l.startswith("#")]
    rest = [l for l in lines if not l.startswith("#")]
    return comments, rest[0], [r.split(",") for r in rest[1:]]


def test_setup_needs_yes_without_a_terminal_and_info_needs_a_setup(tmp_path):
    (tmp_path / "data").mkdir()
    (tmp_path / "state").mkdir()
    for f in Path(os.environ["TARVENIX_BITSTREAMS"]).glob("*.LCB"):
        shutil.copy(f, tmp_path / "data")
    env = environment(tmp_path)
    r = subprocess.run([TOOL, "info"], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert r.returncode == 1
    assert "run 'tarvenix setup'" in r.stderr and "Parameter file missing" in r.stderr
    r = subprocess.run([TOOL, "setup"], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert r.returncode == 2 and "--yes" in r.stderr
    assert not (tmp_path / "data" / "TARVENIX.PAR").exists()


def test_info_names_the_box_and_its_calibration(box):
    r = box("info")
    assert r.returncode == 0, r.stderr
    lines = dict(l.split(" ", 1) for l in r.stdout.splitlines() if not l.startswith("device"))
    assert lines["port"] == "378h" and lines["backend"] == "sim"
    assert lines["family"].startswith("newer")
    assert "device code 1000h" in r.stdout
    stamp = int((Path(box.env["TARVENIX_DIR"]) / "AD.378").read_text().split()[0], 16)
    assert lines["calibration"] == time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(stamp))
    import json
    j = json.loads(box("info", "--json").stdout)
    assert j == {"port": "378h", "family": "newer", "device_code": "1000h", "calibration": lines["calibration"],
                 "backend": "sim"}


def test_readings_one_line_per_channel(box):
    r = box("read", "in1", "ref", "zero", "udc", "--mean", "50")
    assert r.returncode == 0, r.stderr
    vals = {}
    for line in r.stdout.splitlines():
        name, v, unit = line.split(" ")
        assert unit == "V" and len(v.split(".")[1]) == 4
        vals[name] = float(v)
    assert list(vals) == ["in1", "ref", "zero", "udc"]
    assert abs(vals["in1"] - 0.75) < 0.01 and abs(vals["zero"]) < 0.01
    assert 4.4 < vals["ref"] < 4.8 and 10 < vals["udc"] < 14


@pytest.mark.parametrize("args,message", [
    (["read", "in12"], "unknown channel 'in12'"),
    (["read", "in1", "--mean", "1,5"], "--mean"),
    (["read", "in1", "--every", "0,1", "--count", "3"], "--every"),
    (["read", "in1", "--every", "0.1"], "--count or --duration"),
    (["read", "in1", "--every", "0.1", "--count", "2", "--duration", "1"], "--count or --duration"),
    (["read", "in1", "--count", "2"], "go with --every"),
    (["read", "in1", "-o", "log.txt"], ".csv"),
    (["read", "in1", "--every", "1", "--count", "99999999999"], "a year"),
    (["out", "ao3", "1"], "ao1 or ao2"),
    (["out", "ao1", "1.5V"], "not a number"),
    (["out", "ao1", "nan"], "not a number"),
    (["out", "ao1", "25"], "outside the output's range"),
    (["dio", "write", "p0", "256"], "0-255"),
    (["dio", "write", "p1", "1"], "input port"),
    (["dio", "read", "p0"], "output port"),
    (["sample", "--channels", "in0,udc", "--interval", "50us", "--count", "10", "-o", "a.csv"], "udc"),
    (["sample", "--channels", "in0", "--interval", "50.5us", "--count", "10", "-o", "a.csv"], "--interval"),
    (["sample", "--channels", "in0,in1", "--interval", "50us", "--count", "12288", "-o", "a.csv"], "24576"),
    (["sample", "--channels", "in0", "--interval", "50us", "--count", "10", "--pre", "10", "-o", "a.csv"], "--pre"),
    (["sample", "--channels", "in0", "--interval", "50us", "--count", "10", "--trigger", "in1:rising:0",
      "-o", "a.csv"], "not among"),
    (["sample", "--channels", "in0", "--interval", "50us", "--count", "10", "--trigger", "in0:up:0",
      "-o", "a.csv"], "--trigger"),
    (["sample", "--channels", "in0", "--interval", "50us", "--count", "10", "-o", "a.txt"], ".csv or .sr"),
    (["frobnicate"], "unknown command"),
])
def test_usage_errors_exit_2_and_touch_nothing(box, args, message):
    r = box(*args)
    assert r.returncode == 2, r.stdout + r.stderr
    assert message in r.stderr
    assert r.stdout == ""
    assert list(box.work.iterdir()) == []


def test_help_on_every_command(box):
    for cmd in ["info", "setup", "read", "out", "dio", "sample", "rate"]:
        r = box(cmd, "--help")
        assert r.returncode == 0 and r.stdout.startswith(f"usage: tarvenix {cmd}"), cmd
    v = box("--version")
    assert v.returncode == 0 and v.stdout.splitlines()[0] == "tarvenix 1.0"
    assert v.stdout.splitlines()[1].startswith("library 1.0 (libtarvenix.so.1.0)")


def test_outputs_and_digital_ports(box):
    assert box("out", "ao1", "2.5").returncode == 0
    assert box("out", "ao2", "-25", "--clamp").returncode == 0
    assert box("dio", "write", "p0", "0x5a").returncode == 0
    r = box("dio", "read", "p1")
    assert (r.returncode, r.stdout) == (0, "p1 0x5A\n")


def test_log_rows_keep_to_the_clock(box):
    r = box("read", "in1", "zero", "--every", "0.02", "--count", "15", "-o", "log.csv")
    assert r.returncode == 0, r.stderr
    comments, header, rows = csv_body(box.work / "log.csv")
    assert header == "time [UTC],elapsed [s],in1 [V],zero [V]"
    assert "# every: 0.020000 s" in comments
    assert len(rows) == 15 - int(r.stderr.split(", ")[1].split()[0])   # rows left out are said
    for row in rows:
        assert row[0].endswith("Z") and len(row[0]) == len("2026-01-01T00:00:00.000000Z")
        assert abs(float(row[2]) - 0.75) < 0.02
    elapsed = [float(row[1]) for row in rows]
    # each row in a slot of its own, taken at most one interval late, and the
    # 15 slots end on the clock: no drift however long the log runs
    slots = [int(e / 0.02 + 1e-6) for e in elapsed]
    assert all(e >= 0 for e in elapsed)
    assert all(a < b for a, b in zip(slots, slots[1:])), elapsed
    assert slots[-1] < 15, elapsed
    assert list(box.work.iterdir()) == [box.work / "log.csv"]


def test_log_ends_whole_on_sigterm(box):
    p = subprocess.Popen([TOOL, "read", "in1", "--every", "0.01", "--duration", "60", "-o", "log.csv"],
                         env=box.env, cwd=box.work, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # the signal comes once rows are being logged (a slow or loaded machine,
    # or the sanitizers, may take a while to bring the box up)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        temps = [f for f in box.work.iterdir() if f.name != "log.csv"]
        if temps and temps[0].read_text().count("\n") > 12:
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    assert p.wait(10) == 0
    text = (box.work / "log.csv").read_text()
    assert text.endswith("\n")
    comments, header, rows = csv_body(box.work / "log.csv")
    assert 2 < len(rows) < 6000 and all(len(r) == 3 for r in rows)
    assert [f.name for f in box.work.iterdir()] == ["log.csv"]


def test_log_to_stdout_is_csv(box):
    r = box("read", "in1", "--every", "1ms", "--count", "3")
    assert r.returncode == 0
    assert r.stdout.splitlines()[6] == "time [UTC],elapsed [s],in1 [V]"


SAMPLE = ["sample", "--channels", "in0,in1", "--interval", "100us", "--count", "500", "--pre", "100",
          "--trigger", "in0:rising:0"]


def wav_floats(path):
    b = Path(path).read_bytes()
    fmt = b.index(b"fmt ")
    tag, channels, rate = struct.unpack("<HHI", b[fmt + 8:fmt + 16])
    data = b.index(b"data") + 8
    n = (len(b) - data) // 4
    return tag, channels, rate, struct.unpack(f"<{n}f", b[data:data + 4 * n])


def test_sample_csv_and_sigrok_hold_the_same_acquisition(box):
    r = box(*SAMPLE, "-o", "s.csv", "-o", "s.sr")
    assert r.returncode == 0, r.stderr
    comments, header, rows = csv_body(box.work / "s.csv")
    assert header == "time [s],in0 [V],in1 [V]"
    assert "# interval: 100 us between conversions, 200 us per channel" in comments
    assert "# trigger: in0 rising 0 V" in comments and "# pre-trigger: 100 samples per channel" in comments
    assert any(c.startswith("# box: device code 1000h") for c in comments)
    assert len(rows) == 500
    assert rows[0][0] == "-0.020000" and rows[100][0] == "0.000000" and rows[101][0] == "0.000200"
    assert float(rows[99][1]) < 0 <= float(rows[100][1])   # the rising edge at the trigger
    assert all(abs(float(row[2]) - 0.75) < 0.02 for row in rows)

    show = subprocess.run(["sigrok-cli", "-i", box.work / "s.sr", "--show"], capture_output=True, text=True)
    assert show.returncode == 0, show.stderr
    assert "Samplerate: 5000" in show.stdout
    assert "- in0: analog" in show.stdout and "- in1: analog" in show.stdout
    assert "Analog sample count: 500" in show.stdout
    wav = box.work / "s.wav"
    conv = subprocess.run(["sigrok-cli", "-i", box.work / "s.sr", "-O", "wav", "-o", wav], capture_output=True)
    assert conv.returncode == 0, conv.stderr
    tag, channels, rate, floats = wav_floats(wav)
    assert (tag, channels, rate) == (3, 2, 5000)   # IEEE float, 2 channels
    as_f32 = lambda t: struct.pack("<f", float(t))
    assert [struct.pack("<f", v) for v in floats] == [as_f32(row[k]) for row in rows for k in (1, 2)]
    csv = subprocess.run(["sigrok-cli", "-i", box.work / "s.sr", "-O", "csv"], capture_output=True, text=True)
    assert "in0" in csv.stdout and "V" in csv.stdout


def test_a_failed_sampling_writes_no_file_and_keeps_the_old_one(box):
    (box.work / "old.csv").write_text("old\n")
    r = box("sample", "--channels", "in1", "--interval", "100us", "--count", "100", "--trigger", "in1:rising:3",
            "--timeout", "0.05", "-o", "old.csv", "-o", "new.sr")
    assert r.returncode == 1
    assert "no rising edge of in1 through 3 V within 0.05 s" in r.stderr
    assert sorted(f.name for f in box.work.iterdir()) == ["old.csv"]
    assert (box.work / "old.csv").read_text() == "old\n"
    # a file that cannot be written stops the run before the box is touched
    r = box(*SAMPLE, "-o", "s.csv", "-o", "no/such/dir/s.sr")
    assert r.returncode == 1 and "no/such/dir/s.sr" in r.stderr
    assert sorted(f.name for f in box.work.iterdir()) == ["old.csv"]


def test_python_writes_the_same_files_by_the_same_rules(box, tmp_path):
    import numpy as np
    from tarvenix.sampling import Sampling
    r = box(*SAMPLE, "-o", "s.csv", "-o", "s.sr")
    assert r.returncode == 0, r.stderr
    comments, header, rows = csv_body(box.work / "s.csv")
    settings = {c.split(": ", 1)[0][2:]: c.split(": ", 1)[1] for c in comments if ": " in c}
    volts = np.array([[float(row[k]) for row in rows] for k in (1, 2)], dtype=np.float32).astype(np.float64)
    s = Sampling(["in0", "in1"], [1, 1], 100, 100, 1, 0, 0, None, volts, None)
    s.trigger, s.level = "rising", 0.0
    s.to_csv(tmp_path / "py.csv", box=settings["box"], calibration=settings["calibration"], date=settings["date"])
    assert (tmp_path / "py.csv").read_text() == (box.work / "s.csv").read_text()
    s.to_sigrok(tmp_path / "py.sr")
    with zipfile.ZipFile(tmp_path / "py.sr") as py, zipfile.ZipFile(box.work / "s.sr") as tool:
        assert sorted(py.namelist()) == sorted(tool.namelist())
        for name in tool.namelist():
            assert py.read(name) == tool.read(name), name


def test_man_page_and_completion_cover_every_command():
    source = Path(os.environ["TARVENIX_PYTHON_SOURCE"]).parent / "app" / "cli"
    usage = subprocess.run([TOOL, "--help"], capture_output=True, text=True).stdout
    commands = [l.split()[0] for l in usage.split("commands:\n")[1].split("\n\n")[0].splitlines()]
    assert commands == ["info", "setup", "read", "out", "dio", "sample", "rate"]
    page = (source / "tarvenix.1").read_text()
    completion = (source / "tarvenix.bash").read_text()
    for c in commands:
        assert f".B tarvenix {c}" in page and f"\n.B {c}\n" in page, c
        assert f"        {c})" in completion or f"        {c}) " in completion, c
    if shutil.which("groff"):
        r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", source / "tarvenix.1"], capture_output=True,
                           text=True)
        assert (r.returncode, r.stderr) == (0, "")
    assert subprocess.run(["bash", "-n", source / "tarvenix.bash"]).returncode == 0


def test_a_sampling_ended_by_a_signal_leaves_no_file(box):
    p = subprocess.Popen([TOOL, "sample", "--channels", "in1", "--interval", "100us", "--count", "100",
                          "--trigger", "in1:rising:3", "--timeout", "100", "-o", "a.csv", "-o", "a.sr"],
                         env=box.env, cwd=box.work, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
    time.sleep(0.5)
    p.send_signal(signal.SIGTERM)
    assert p.wait(10) == -signal.SIGTERM
    assert list(box.work.iterdir()) == []

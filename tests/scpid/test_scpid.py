"""tarvenix-scpid on the simulated box, driven by PyVISA with its pure-Python
backend (and by raw sockets where a client must misbehave). The box:
in0 a 50 Hz sine of 2 V, in1 0.75 V dc, P1 = 5Ah, a 12345 Hz frequency input
with pulses of 250 us high and 750 us low."""

import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest
import pyvisa

SCPID = os.environ["TARVENIX_SCPID"]
BOX = Path(os.environ["TARVENIX_SCPID_BOX"]).read_text()
# The load test's figures: 8 clients x 2,000 queries by default.
LOAD_QUERIES = int(os.environ.get("TARVENIX_SCPID_LOAD_QUERIES", "2000"))


def make_box(base, extra=""):
    """A data directory with the bitstreams and a box file of its own."""
    (base / "data").mkdir(parents=True)
    (base / "state").mkdir()
    for f in Path(os.environ["TARVENIX_BITSTREAMS"]).glob("*.LCB"):
        shutil.copy(f, base / "data")
    (base / "box").write_text(BOX + extra + f"eeprom.image = {base / 'state' / 'eeprom.bin'}\n")
    return base


def environment(base):
    env = dict(os.environ, TARVENIX_BACKEND="sim", TARVENIX_SIM_BOX=str(base / "box"),
               TARVENIX_DIR=f"{base / 'data'}/", XDG_STATE_HOME=str(base / "state"), LC_ALL="C")
    env.pop("TARVENIX_TRACE", None)
    env.pop("TARVENIX_SIM_REALTIME", None)
    return env


class Server:
    """tarvenix-scpid on a free loopback port; stopped with SIGTERM."""

    def __init__(self, base, *args):
        self.proc = subprocess.Popen([SCPID, "--listen", "127.0.0.1:0", *args], env=environment(base),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 60)
        line = self.proc.stdout.readline() if ready else ""
        if not line.startswith("listening on 127.0.0.1:"):
            self.proc.kill()
            raise AssertionError(f"no listening line: {line!r} {self.proc.stderr.read()}")
        self.port = int(line.rsplit(":", 1)[1])
        self.resource = f"TCPIP::127.0.0.1::{self.port}::SOCKET"

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
        stderr = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return rc, stderr

    def connect(self, timeout=10):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return s


def line_of(sock):
    """One reply line from a raw socket."""
    data = b""
    while not data.endswith(b"\n"):
        chunk = sock.recv(65536)
        if not chunk:
            raise ConnectionError(f"closed after {data!r}")
        data += chunk
    return data.decode()


def open_instrument(rm, server, timeout_ms=20000):
    inst = rm.open_resource(server.resource, read_termination="\n", write_termination="\n")
    inst.timeout = timeout_ms
    return inst


@pytest.fixture(scope="module")
def calibrated(tmp_path_factory):
    """A box set up once through the server's own CALibration:AUTO?."""
    base = make_box(tmp_path_factory.mktemp("box"))
    srv = Server(base, "--allow-setup")
    rm = pyvisa.ResourceManager("@py")
    inst = open_instrument(rm, srv, timeout_ms=120000)
    try:
        assert inst.query("CAL:AUTO?") == "0"
        assert inst.query("SYST:ERR?") == '0,"No error"'
    finally:
        inst.close()
        rm.close()
        rc, err = srv.stop()
    assert rc == 0, err
    assert (base / "data" / "TARVENIX.PAR").exists()
    return base


@pytest.fixture
def box(calibrated, tmp_path):
    shutil.copytree(calibrated, tmp_path / "b")
    return tmp_path / "b"


@pytest.fixture
def server(box):
    srv = Server(box)
    yield srv
    rc, err = srv.stop()
    assert rc == 0, err


@pytest.fixture
def rm():
    r = pyvisa.ResourceManager("@py")
    yield r
    r.close()


def test_identity_readings_against_the_box_file_outputs_looped_back_and_the_error_queue(server, rm):
    inst = open_instrument(rm, server)
    idn = inst.query("*IDN?").split(",")
    assert idn[:2] == ["Orvelcom", "Tarvenix"] and idn[2].endswith("h") and idn[3] == "1.0"
    in1, zero = (float(v) for v in inst.query("MEAS:VOLT:DC? (@in1,zero)").split(","))
    assert in1 == pytest.approx(0.75, abs=0.01) and zero == pytest.approx(0.0, abs=0.01)
    assert int(inst.query("DIG:P1?")) == 0x5A
    assert inst.query("*TST?") == "0"
    # the outputs, read back through the converter's loop-back channels
    inst.write("SOUR1:VOLT 2.5;:SOUR2:VOLT -3.25")
    ao1, ao2 = (float(v) for v in inst.query("MEAS:VOLT? (@ao1,ao2)").split(","))
    assert ao1 == pytest.approx(2.5, abs=0.02) and ao2 == pytest.approx(-3.25, abs=0.02)
    assert inst.query("SOUR1:VOLT?") == "2.5E+00"
    # out of range: refused, nothing set
    inst.write("SOUR1:VOLT 50")
    assert inst.query("SYST:ERR?").startswith('-222,"Data out of range;')
    assert float(inst.query("MEAS:VOLT? (@ao1)")) == pytest.approx(2.5, abs=0.02)
    # timers against the box file
    assert float(inst.query("MEAS:FREQ? 100")) == pytest.approx(12345, abs=1.01 / (100 * 128e-6))
    assert float(inst.query("MEAS:PWID?")) == pytest.approx(250e-6, abs=0.2e-6)
    # the errors in order, each once, then "No error"
    inst.write("BOGUS")
    inst.write("MEAS:VOLT? (@in99)")
    inst.write("CAL:AUTO?")
    assert inst.query("SYST:ERR?") == '-113,"Undefined header"'
    assert inst.query("SYST:ERR?") == '-224,"Illegal parameter value;unknown channel in99"'
    assert inst.query("SYST:ERR?").startswith('-200,"Execution error;the automatic setup is not allowed')
    assert inst.query("SYST:ERR?") == '0,"No error"'
    inst.write("*RST")
    ao1, ao2 = (float(v) for v in inst.query("MEAS:VOLT? (@ao1,ao2)").split(","))
    assert abs(ao1) < 0.02 and abs(ao2) < 0.02
    inst.close()


def sine_frequency(times, volts):
    """Frequency of a sine from its rising zero crossings, interpolated."""
    crossings = []
    for i in range(1, len(volts)):
        if volts[i - 1] < 0 <= volts[i]:
            f = volts[i - 1] / (volts[i - 1] - volts[i])
            crossings.append(times[i - 1] + f * (times[i] - times[i - 1]))
    assert len(crossings) >= 3
    return (len(crossings) - 1) / (crossings[-1] - crossings[0])


def test_acquisition_fetched_as_binary_block_gives_back_the_sine(server, rm):
    inst = open_instrument(rm, server)
    inst.write("ACQ:CHAN (@in0,in1);ACQ:INT 100E-6;ACQ:POIN 4000;ACQ:PRET 500")
    inst.write("TRIG:SOUR in0;TRIG:SLOP POS;TRIG:LEV 0")
    inst.write("INIT")
    assert inst.query("SYST:ERR?") == '0,"No error"'
    inst.write("FORM REAL,32")
    volts = inst.query_binary_values("FETC? (@in0)", datatype="f", is_big_endian=True, container=np.array)
    times = inst.query_binary_values("FETC:TIME? (@in0)", datatype="f", is_big_endian=True, container=np.array)
    assert len(volts) == len(times) == 4000
    # two channels at 100 us: 200 us per channel, the trigger at t = 0
    assert times[500] == 0.0 and times[0] == pytest.approx(-0.1, rel=1e-6)
    assert times[1] - times[0] == pytest.approx(200e-6, rel=1e-4)
    assert sine_frequency(times, volts) == pytest.approx(50.0, rel=0.002)
    assert volts.max() == pytest.approx(2.0, abs=0.02) and volts.min() == pytest.approx(-2.0, abs=0.02)
    # the trigger: the first sample at or above 0 V after a rising edge
    assert volts[499] < 0 <= volts[500]
    inst.write("FORM:BORD SWAP")
    dc = inst.query_binary_values("FETC? (@in1)", datatype="f", is_big_endian=False, container=np.array)
    assert np.all(np.abs(dc - 0.75) < 0.02)
    # ASCII gives the same numbers
    inst.write("FORM ASC")
    text = np.array([float(v) for v in inst.query("FETC? (@in0)").split(",")], dtype=np.float32)
    assert np.array_equal(text, volts)
    assert inst.query("ACQ:LOST?") == "0"
    inst.close()


def test_eight_clients_get_their_own_replies_in_order(server, rm):
    """Each client counts in its own acquisition setting: a reply that went
    to the wrong client or out of order shows the wrong count."""
    failures, answered = [], [0] * 8

    def client(k):
        inst = open_instrument(rm, server)
        try:
            for i in range(LOAD_QUERIES):
                n = 1 + (k * 3000 + i) % 24000   # a valid point count, no two clients alike
                reply = inst.query(f"MEAS:VOLT? (@in1);:ACQ:POIN {n};POIN?")
                volts, echoed = reply.split(";")
                if echoed != str(n) or abs(float(volts) - 0.75) > 0.01:
                    failures.append((k, i, reply))
                    return
                answered[k] += 1
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append((k, "exception", repr(e)))
        finally:
            inst.close()

    threads = [threading.Thread(target=client, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not failures, failures[:5]
    assert answered == [LOAD_QUERIES] * 8


def test_a_client_killed_in_the_middle_of_a_binary_reply_loses_nothing_for_the_others(server, rm):
    killer = f"""
import socket, sys
s = socket.create_connection(("127.0.0.1", {server.port}))
s.sendall(b"FORM REAL,32;:ACQ:POIN 24575;:READ?\\n")
got = s.recv(1000)
print(len(got), flush=True)
sys.stdin.read()
"""
    other = open_instrument(rm, server)
    other.write("SOUR1:VOLT 1.5")
    child = subprocess.Popen([sys.executable, "-c", killer], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    assert int(child.stdout.readline()) > 0   # the block has begun
    child.kill()
    child.wait()
    child.stdout.close()
    child.stdin.close()
    # the other client goes on; the box is in a defined state
    for _ in range(50):
        assert float(other.query("MEAS:VOLT? (@in1)")) == pytest.approx(0.75, abs=0.01)
    assert float(other.query("MEAS:VOLT? (@ao1)")) == pytest.approx(1.5, abs=0.02)
    other.write("FORM REAL,32;:ACQ:POIN 24575")
    whole = other.query_binary_values("READ?", datatype="f", is_big_endian=True, container=np.array)
    assert len(whole) == 24575 and np.all(np.abs(whole) <= 2.05)
    # and a raw client killed while the acquisition runs (RST at once)
    s = server.connect()
    s.sendall(b"ACQ:POIN 20000;:READ?\n")
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()
    assert float(other.query("MEAS:VOLT? (@in1)")) == pytest.approx(0.75, abs=0.01)
    assert other.query("SYST:ERR?") == '0,"No error"'
    other.close()


def test_connections_beyond_the_limit_are_closed_at_once(box):
    srv = Server(box, "--max-clients", "8")
    socks = []
    try:
        for _ in range(100):
            socks.append(srv.connect())
        served, closed = [], []
        for s in socks:
            try:
                s.sendall(b"*OPC?\n")
                (served if line_of(s) == "1\n" else closed).append(s)
            except (ConnectionError, OSError):
                closed.append(s)
        assert len(served) == 8 and len(closed) == 92
        for s in served:
            s.close()
        time.sleep(0.2)
        again = srv.connect()
        again.sendall(b"*IDN?\n")
        assert line_of(again).startswith("Orvelcom,Tarvenix,")
        again.close()
    finally:
        for s in socks:
            s.close()
        rc, err = srv.stop()
    assert rc == 0, err
    assert "refused (8 clients already)" in err


def test_a_message_over_64_kib_closes_its_connection_and_no_other(server):
    other = server.connect()
    big = server.connect()
    try:
        big.sendall(b"*IDN?;" + b"X" * (1 << 20) + b"\n")
    except (ConnectionResetError, BrokenPipeError):
        pass   # closed while we were still sending
    big.settimeout(10)
    rest = b""
    try:
        while True:
            chunk = big.recv(65536)
            if not chunk:
                break
            rest += chunk
    except ConnectionResetError:
        pass
    assert b"Orvelcom" not in rest   # the message was not run
    big.close()
    # exactly 64 KiB is still a message
    edge = b"*OPC?;" + b" " * (65536 - 6) + b"\n"
    assert len(edge) == 65537
    other.sendall(edge)
    assert line_of(other) == "1\n"
    other.close()


def test_addresses_outside_allow_are_closed_and_idle_clients_dropped(box):
    srv = Server(box, "--allow", "10.0.0.0/8,::1", "--idle-timeout", "1")
    try:
        s = srv.connect()
        s.settimeout(5)
        assert s.recv(10) == b""   # closed at once
        s.close()
    finally:
        rc, err = srv.stop()
    assert rc == 0 and "refused (not in --allow)" in err
    srv = Server(box, "--allow", "10.0.0.0/8,127.0.0.1", "--idle-timeout", "1")
    try:
        s = srv.connect()
        s.sendall(b"*OPC?\n")
        assert line_of(s) == "1\n"
        start = time.monotonic()
        s.settimeout(10)
        assert s.recv(10) == b""
        assert 0.8 < time.monotonic() - start < 5
        s.close()
    finally:
        rc, err = srv.stop()
    assert rc == 0 and "idle for 1 s, dropped" in err


def test_three_servers_with_three_boxes_driven_from_one_script(calibrated, tmp_path):
    """The README's script against three boxes with in1 at 0.5, 1.0 and 1.5 V."""
    servers = []
    try:
        for k, volts in enumerate((0.5, 1.0, 1.5)):
            b = tmp_path / f"box{k}"
            shutil.copytree(calibrated, b)
            (b / "box").write_text((b / "box").read_text().replace("adc.in1 = dc 0.75", f"adc.in1 = dc {volts}"))
            servers.append(Server(b))
        ports = [str(s.port) for s in servers]
        r = subprocess.run([sys.executable, os.environ["TARVENIX_SCPI_EXAMPLE"], *ports], capture_output=True,
                           text=True, timeout=120)
        assert r.returncode == 0, r.stderr
        lines = r.stdout.splitlines()
        assert len(lines) == 3
        for line, port, volts in zip(lines, ports, (0.5, 1.0, 1.5)):
            fields = line.split()
            assert fields[0] == f"TCPIP::127.0.0.1::{port}::SOCKET"
            assert float(fields[2]) == pytest.approx(volts, abs=0.01)
            assert float(fields[3]) == pytest.approx(50.0, rel=0.01)
    finally:
        for s in servers:
            s.stop()


def snapshot(*dirs):
    return {str(f): (f.stat().st_size, f.stat().st_mtime_ns) for d in dirs for f in sorted(d.rglob("*"))}


def test_socket_activation_and_no_file_written(box, tmp_path):
    """The listening socket comes from systemd (here systemd-socket-activate);
    a whole session writes no file anywhere the server could reach."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    before = snapshot(box, cwd)
    env = environment(box)
    # the launcher hands on only the variables named
    passed = [f"-E{k}" for k in env if k.startswith(("TARVENIX_", "XDG_", "LC_"))]
    proc = subprocess.Popen(["systemd-socket-activate", "-l", f"127.0.0.1:{port}", *passed, SCPID], env=env,
                            cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        for _ in range(100):
            try:
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                break
            except ConnectionRefusedError:
                time.sleep(0.05)
        s.sendall(b"*IDN?;*TST?\n")
        assert line_of(s).startswith("Orvelcom,Tarvenix,")
        s.sendall(b"SOUR1:VOLT 1;:DIG:P0 3;:ACQ:POIN 100;:READ?;:MEAS:COUN? 0;:MEAS:FREQ?;*RST;SYST:ERR?\n")
        assert line_of(s).endswith(';0,"No error"\n')
        s.close()
        assert proc.stdout.readline() == "listening on the sockets of systemd\n"
    finally:
        proc.send_signal(signal.SIGTERM)
        rc = proc.wait(timeout=30)
        err = proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
    assert rc == 0, err
    assert snapshot(box, cwd) == before


def test_usage_help_and_a_box_without_setup(tmp_path):
    env = environment(make_box(tmp_path / "fresh"))
    r = subprocess.run([SCPID, "--help"], env=env, capture_output=True, text=True)
    assert r.returncode == 0 and "TCPIP::<host>::5025::SOCKET" in r.stdout
    r = subprocess.run([SCPID, "--version"], env=env, capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.startswith("tarvenix-scpid 1.0\nlibrary ")
    for args in (["--listen", "5025"], ["--listen", "::1:5025"], ["--max-clients", "0"], ["--allow", "10.0.0.0/33"],
                 ["--idle-timeout", "1.5"], ["--bogus"]):
        r = subprocess.run([SCPID, *args], env=env, capture_output=True, text=True, timeout=30)
        assert r.returncode == 2 and "Try 'tarvenix-scpid --help'" in r.stderr, args
    r = subprocess.run([SCPID, "--listen", "127.0.0.1:0"], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 1 and "--allow-setup" in r.stderr
    assert not (tmp_path / "fresh" / "data" / "TARVENIX.PAR").exists()

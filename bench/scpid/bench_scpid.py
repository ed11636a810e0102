#!/usr/bin/env python3
"""Speed of tarvenix-scpid on the simulated box.

    bench/scpid/bench_scpid.py [BUILD_DIR]       (default build/default)

Sets a simulated box up once (in a temporary directory, through the server's
CALibration:AUTO?), starts the server on a free loopback port and measures:
  - queries per second of MEAS:VOLT:DC? (@in1), one query at a time per
    client, with 1 client and with 8 clients (8 processes, raw sockets);
  - the same with one PyVISA client (pure-Python backend);
  - FETCh? of a 24,575-point record as REAL,32 (the longest record of one
    channel: the ring holds 24,576 samples, points x channels stay below it),
    from the query to the last byte, raw socket and PyVISA;
  - the load test's full figures: 8 PyVISA clients x 2,000 queries, each
    reply checked.
"""

import multiprocessing
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else "build/default").resolve()
SCPID = BUILD / "bin" / "tarvenix-scpid"
SOURCE = Path(__file__).resolve().parents[2]
BOX = (SOURCE / "tests" / "scpid" / "scpid.box").read_text()
SECONDS = 3.0


def environment(base):
    env = dict(os.environ, TARVENIX_BACKEND="sim", TARVENIX_SIM_BOX=str(base / "box"),
               TARVENIX_DIR=f"{base / 'data'}/", XDG_STATE_HOME=str(base / "state"), LC_ALL="C")
    env.pop("TARVENIX_TRACE", None)
    env.pop("TARVENIX_SIM_REALTIME", None)
    return env


def start(base, *args):
    p = subprocess.Popen([str(SCPID), "--listen", "127.0.0.1:0", *args], env=environment(base),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    select.select([p.stdout], [], [], 60)
    line = p.stdout.readline()
    assert line.startswith("listening on "), line
    return p, int(line.rsplit(":", 1)[1])


def stop(p):
    p.send_signal(signal.SIGTERM)
    p.wait(timeout=30)


def connect(port):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def query(s, text, buf):
    s.sendall(text)
    while b"\n" not in buf[0]:
        chunk = s.recv(65536)
        if not chunk:
            raise ConnectionError("closed")
        buf[0] += chunk
    line, _, buf[0] = buf[0].partition(b"\n")
    return line


def client_rate(port, seconds, out):
    s = connect(port)
    buf = [b""]
    n = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for _ in range(50):
            r = query(s, b"MEAS:VOLT:DC? (@in1)\n", buf)
            assert abs(float(r) - 0.75) < 0.01, r
        n += 50
    s.close()
    out.put(n)


def rate(port, clients):
    q = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=client_rate, args=(port, SECONDS, q)) for _ in range(clients)]
    t0 = time.monotonic()
    for p in procs:
        p.start()
    total = sum(q.get() for _ in procs)
    for p in procs:
        p.join()
    return total / (time.monotonic() - t0)


def read_block(s):
    head = b""
    while len(head) < 2:
        head += s.recv(2 - len(head))
    digits = int(head[1:2])
    while len(head) < 2 + digits:
        head += s.recv(2 + digits - len(head))
    need = int(head[2:2 + digits]) + 1   # and the LF
    got = 0
    while got < need:
        chunk = s.recv(min(1 << 20, need - got))
        if not chunk:
            raise ConnectionError("closed")
        got += len(chunk)
    return need - 1


def main():
    import pyvisa

    tmp = Path(tempfile.mkdtemp())
    try:
        (tmp / "data").mkdir()
        (tmp / "state").mkdir()
        for f in BUILD.joinpath("bin").glob("*.LCB"):
            shutil.copy(f, tmp / "data")
        (tmp / "box").write_text(BOX + f"eeprom.image = {tmp / 'state' / 'eeprom.bin'}\n")
        p, port = start(tmp, "--allow-setup")
        s = connect(port)
        assert query(s, b"CAL:AUTO?\n", [b""]) == b"0"
        s.close()
        stop(p)

        p, port = start(tmp)
        try:
            one = rate(port, 1)
            eight = rate(port, 8)
            print(f"MEAS:VOLT:DC? (@in1), raw socket: 1 client {one:,.0f} queries/s, "
                  f"8 clients {eight:,.0f} queries/s in all ({eight / 8:,.0f} per client)")

            rm = pyvisa.ResourceManager("@py")
            inst = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                                    write_termination="\n")
            inst.timeout = 30000
            n, t0 = 0, time.monotonic()
            while time.monotonic() - t0 < SECONDS:
                inst.query("MEAS:VOLT:DC? (@in1)")
                n += 1
            print(f"MEAS:VOLT:DC? (@in1), one PyVISA client: {n / (time.monotonic() - t0):,.0f} queries/s")

            # a record of 24,575 points of one channel, then FETCh? of it
            inst.write("FORM REAL,32;:ACQ:CHAN (@in0);ACQ:INT 50E-6;ACQ:POIN 24575;:INIT")
            assert inst.query("SYST:ERR?").startswith("0,")
            times = []
            for _ in range(20):
                t0 = time.perf_counter()
                v = inst.query_binary_values("FETC?", datatype="f", is_big_endian=True)
                times.append(time.perf_counter() - t0)
                assert len(v) == 24575
            print(f"FETCh? of 24,575 REAL,32 values (98,300 bytes), PyVISA query_binary_values: "
                  f"median {statistics.median(times) * 1e3:.2f} ms, min {min(times) * 1e3:.2f} ms")
            s = connect(port)
            s.sendall(b"FORM REAL,32;:ACQ:CHAN (@in0);ACQ:INT 50E-6;ACQ:POIN 24575;:INIT\n")
            times = []
            for _ in range(50):
                t0 = time.perf_counter()
                s.sendall(b"FETC?\n")
                assert read_block(s) == 24575 * 4
                times.append(time.perf_counter() - t0)
            print(f"FETCh? of 24,575 REAL,32 values, raw socket: median {statistics.median(times) * 1e3:.2f} ms, "
                  f"min {min(times) * 1e3:.2f} ms")
            t0 = time.perf_counter()
            s.sendall(b"READ?\n")
            read_block(s)
            print(f"READ? of 24,575 points at 50 us (1.23 s of the box's time), acquisition and reply: "
                  f"{(time.perf_counter() - t0) * 1e3:.0f} ms")
            s.close()

            # the load test's full figures: 8 clients, the others gone first
            inst.close()
            time.sleep(0.5)
            failures, t0 = [], time.monotonic()

            def load(k):
                c = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET", read_termination="\n",
                                     write_termination="\n")
                c.timeout = 30000
                for i in range(2000):
                    n = 1 + (k * 3000 + i) % 24000
                    r = c.query(f"MEAS:VOLT? (@in1);:ACQ:POIN {n};POIN?")
                    if r.split(";")[1] != str(n):
                        failures.append((k, i, r))
                c.close()

            threads = [threading.Thread(target=load, args=(k,)) for k in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            print(f"load test: 8 PyVISA clients x 2,000 queries in {time.monotonic() - t0:.2f} s, "
                  f"{len(failures)} wrong replies")
            rm.close()
        finally:
            stop(p)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    main()

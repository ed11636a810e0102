#!/usr/bin/env python3
"""Three boxes, each behind its own tarvenix-scpid, driven in parallel from
one PyVISA script: one dc reading and one triggered acquisition per box.

    python3 three_boxes.py [PORT ...]      (default: 5025 on this machine)

Give host:port for servers on other machines. Prints one line per box:
resource, identity, in1 in volts, frequency of in0 in hertz."""

import sys
from concurrent.futures import ThreadPoolExecutor

import pyvisa


def resource(arg):
    host, _, port = arg.rpartition(":")
    return f"TCPIP::{host or '127.0.0.1'}::{port}::SOCKET"


def run(rm, name):
    inst = rm.open_resource(name, read_termination="\n", write_termination="\n")
    inst.timeout = 20000
    try:
        idn = inst.query("*IDN?").split(",")[2]
        in1 = float(inst.query("MEAS:VOLT:DC? (@in1)"))
        inst.write("*RST;:FORM REAL,32;:ACQ:CHAN (@in0);ACQ:INT 100E-6;ACQ:POIN 5000")
        inst.write("TRIG:SOUR in0;SLOP POS;LEV 0")
        volts = inst.query_binary_values("READ?", datatype="f", is_big_endian=True)
        times = inst.query_binary_values("FETC:TIME?", datatype="f", is_big_endian=True)
        err = inst.query("SYST:ERR?")
        if not err.startswith("0,"):
            raise RuntimeError(f"{name}: {err}")
        # rising zero crossings, interpolated
        ups = [times[i - 1] + volts[i - 1] / (volts[i - 1] - volts[i]) * (times[i] - times[i - 1])
               for i in range(1, len(volts)) if volts[i - 1] < 0 <= volts[i]]
        freq = (len(ups) - 1) / (ups[-1] - ups[0])
        return f"{name} {idn} {in1:.4f} {freq:.3f}"
    finally:
        inst.close()


def main():
    names = [resource(a) for a in (sys.argv[1:] or ["5025"])]
    rm = pyvisa.ResourceManager("@py")
    with ThreadPoolExecutor(max_workers=len(names)) as pool:
        for line in pool.map(lambda n: run(rm, n), names):
            print(line)
    rm.close()


if __name__ == "__main__":
    main()

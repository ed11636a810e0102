#!/usr/bin/env python3
"""Cost of the Python layers: the overhead per call of Box over the raw
export, and the time to turn a full sample ring into NumPy arrays.

    python3 python/bench/bench_calls.py            # on the simulated box

Without TARVENIX_BACKEND set, it runs on the simulated box in a temporary
data directory (bitstreams from TARVENIX_LIBRARY's directory or
build/default/bin)."""

import os
import shutil
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))


def per_call_us(fn, calls=20000, repeats=9):
    """Least over repeats of the mean time per call, in microseconds: the
    machine is shared, and the least time is the one least disturbed."""
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        times.append((time.perf_counter() - t0) / calls * 1e6)
    return min(times)


def paired_us(raw_fn, py_fn, calls=2000, repeats=61):
    """Raw and Pythonic call timed in alternating blocks, so that both see
    the same load: (least raw, least Pythonic, median of the paired
    differences) in microseconds per call."""
    raw_t, py_t, diff = [], [], []
    for _ in range(repeats):
        t0 = time.perf_counter()
        for _ in range(calls):
            raw_fn()
        t1 = time.perf_counter()
        for _ in range(calls):
            py_fn()
        t2 = time.perf_counter()
        raw_t.append((t1 - t0) / calls * 1e6)
        py_t.append((t2 - t1) / calls * 1e6)
        diff.append(py_t[-1] - raw_t[-1])
    diff.sort()
    return min(raw_t), min(py_t), diff[len(diff) // 2]


def main():
    work = None
    if "TARVENIX_BACKEND" not in os.environ:
        lib = Path(os.environ.get("TARVENIX_LIBRARY", HERE.parents[1] / "build/default/bin/libtarvenix.so"))
        work = Path(tempfile.mkdtemp(prefix="tarvenix-bench-"))
        for lcb in lib.parent.glob("*.LCB"):
            shutil.copy(lcb, work)
        (work / "box.txt").write_text("adc.in2 = sine 0.5 2.0 50\neeprom.image =\n")
        os.environ.update(TARVENIX_BACKEND="sim", TARVENIX_LIBRARY=str(lib), TARVENIX_DIR=str(work),
                          TARVENIX_SIM_BOX=str(work / "box.txt"), XDG_STATE_HOME=str(work),
                          TARVENIX_FIXED_TIME="1800000000")   # the same D/A self-test every run
    import numpy as np
    import tarvenix
    from tarvenix.sampling import Sampling

    try:
        with tarvenix.Box() as box:
            box.autosetup()
            lib = box.lib
            rows = []
            empty = per_call_us(lib.IsTarvenixInitialized)
            rows.append(("raw IsTarvenixInitialized() (no bus access)", empty))
            raw_read, py_read, over = paired_us(lambda: lib.getADV(1, 0xF2), lambda: box.read("in2"))
            rows.append(("raw getADV(1, F2h)", raw_read))
            rows.append(('Box.read("in2")', py_read))
            rows.append(("  overhead of Box.read (median of paired blocks)", over))
            raw_out, py_out, over = paired_us(lambda: lib.putDAVolt(1, 1.0, 1), lambda: box.set_output(1, 1.0))
            rows.append(("raw putDAVolt(1, 1.0, 1)", raw_out))
            rows.append(("Box.set_output(1, 1.0)", py_out))
            rows.append(("  overhead of Box.set_output (median of paired blocks)", over))

            for channels, count in ((["in2"], 24575), (["in2", "in1", "in0"], 8191)):
                t0 = time.perf_counter()
                s = box.sample(channels, interval_us=100, count=count)
                whole = (time.perf_counter() - t0) * 1e6
                # the same conversion again from the filled ring and output block
                out = np.empty(2 * count * len(channels), np.float32)
                out[:] = np.concatenate([np.concatenate([t, v]) for t, v in zip(s.times, s.volts)])
                conv = per_call_us(lambda: Sampling.from_buffers(channels, [1] * len(channels), 100, count, 0, 1,
                                                                 s.trigger_index, 0, out, box._ring_np),
                                   calls=20, repeats=7)
                label = f"{len(channels)} x {count} samples"
                rows.append((f"ring + output block -> arrays, {label}", conv))
                rows.append((f"Box.sample() in all, {label} (acquisition on the simulated box)", whole))
    finally:
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)
    for name, us in rows:
        print(f"{name:<72} {us:10.2f} us")


if __name__ == "__main__":
    main()

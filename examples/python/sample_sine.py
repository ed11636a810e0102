#!/usr/bin/env python3
"""Sets up the box, reads its dc inputs and samples a signal after a rising
edge, then writes a plot and the sampling files.

    python3 sample_sine.py [--channel in2] [--interval 100] [--count 4000]
                           [--level 0.5] [--output sine.png] [--init]

Without a box at hand, run it on the simulated one: its default box has a
50 Hz sine on in2 (boxes/default.box), another box file is named with
TARVENIX_SIM_BOX:
    TARVENIX_BACKEND=sim python3 sample_sine.py
"""

import argparse
import logging
import sys

import numpy as np

import tarvenix


def estimate(times, volts):
    """Frequency from the rising crossings of the mean, amplitude from the rms."""
    centred = volts - volts.mean()
    rising = np.nonzero((centred[:-1] < 0) & (centred[1:] >= 0))[0]
    if len(rising) < 2:
        return None, None
    # crossing times by linear interpolation between the two samples
    t0, t1 = times[rising], times[rising + 1]
    v0, v1 = centred[rising], centred[rising + 1]
    crossings = t0 - v0 * (t1 - t0) / (v1 - v0)
    periods = np.diff(crossings)
    return 1.0 / periods.mean(), np.sqrt(2.0) * centred.std()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--channel", default="in2")
    ap.add_argument("--interval", type=int, default=100, help="sampling interval, us")
    ap.add_argument("--count", type=int, default=4000, help="samples")
    ap.add_argument("--level", type=float, default=0.5, help="trigger level, V (rising edge)")
    ap.add_argument("--output", default="sine.png")
    ap.add_argument("--init", action="store_true", help="use the stored calibration instead of a new setup")
    args = ap.parse_args()
    logging.basicConfig(level=logging.WARNING, format="%(name)s: %(message)s")

    with tarvenix.Box() as box:
        if args.init:
            box.init()
        else:
            box.autosetup()
        print(f"box at {box.port:X}h, reference {box.reference_voltage():.4f} V")
        for ch in ("in0", "in1"):
            print(f"{ch}: {box.read_mean(ch, samples=200):+.4f} V")
        s = box.sample(args.channel, args.interval, args.count, trigger="rising", level=args.level,
                       pre=args.count // 10)
        t, v = s[args.channel]
        hz, amplitude = estimate(t, v)
        if hz is None:
            print(f"{args.channel}: no periodic signal found", file=sys.stderr)
            return 1
        print(f"{args.channel}: {hz:.2f} Hz, amplitude {amplitude:.3f} V, mean {v.mean():+.3f} V, "
              f"{s.lost} samples lost")
        s.plot(args.output, title=f"{args.channel}, rising edge through {args.level} V")
        s.save_dat(".")
        print(f"wrote {args.output}, CH0TIME.DAT, CH0VOLT.DAT")
    return 0


if __name__ == "__main__":
    sys.exit(main())

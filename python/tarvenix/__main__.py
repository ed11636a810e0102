"""python -m tarvenix plot CH0TIME.DAT CH0VOLT.DAT [CH1TIME.DAT CH1VOLT.DAT ...] [-o plot.png]"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(prog="python -m tarvenix",
                                     description="Tools for the Tarvenix measurement box.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("plot", help="PNG plot of sampling files (TIME and VOLT file pairs)")
    p.add_argument("files", nargs="+", metavar="FILE",
                   help="TIME file, then VOLT file, per channel (e.g. CH0TIME.DAT CH0VOLT.DAT)")
    p.add_argument("-o", "--output", help="PNG file to write (default: the first VOLT file with .png)")
    p.add_argument("--title", help="title above the plot")
    args = parser.parse_args(argv)

    from .plot import DatFileError, plot_traces, read_pairs
    try:
        traces = read_pairs(args.files)
    except DatFileError as err:
        print(f"tarvenix plot: {err}", file=sys.stderr)
        return 2
    out = Path(args.output) if args.output else Path(args.files[1]).with_suffix(".png")
    try:
        plot_traces(traces, out, args.title)
    except OSError as err:
        print(f"tarvenix plot: cannot write {out}: {err.strerror or err}", file=sys.stderr)
        return 1
    print(f"wrote {out}")
    return 0


def plot_main() -> int:
    """Entry of the tarvenix-plot command: the same as 'python -m tarvenix plot'."""
    return main(["plot", *sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())

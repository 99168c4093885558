#!/usr/bin/env python3
"""Prints the phases of one installation from the updater's own report of them.

    install_phases.py REPORT WALL_SECONDS

REPORT is the standard error of a console installation run with VANTORIX_PHASE_TIMES=1:
one line "phase NAME: SECONDS s" per phase, in the order they ran (check, download,
extraction, staged hash, flush, swap, installed hash, receipt, cleanup). WALL_SECONDS is
that run's wall-clock time measured from outside. Prints each phase, their sum, and the
sum's share of the wall time on a last line of its own ("share 0.987"), which tells how
much of the run the phases account for.
"""
import re
import sys

PHASE = re.compile(r"^phase (.+): (\d+\.\d+) s$")


def main():
    with open(sys.argv[1]) as report:
        phases = [PHASE.match(line.rstrip("\n")) for line in report]
    wall = float(sys.argv[2])
    if not phases or None in phases or wall <= 0:
        sys.exit("install_phases.py: the report holds other lines than phases, or none")
    total = 0.0
    for match in phases:
        seconds = float(match.group(2))
        total += seconds
        print(f"  {match.group(1):<15} {seconds:8.3f} s")
    print(f"  {'sum':<15} {total:8.3f} s of {wall:.3f} s wall time")
    print(f"share {total / wall:.3f}")


if __name__ == "__main__":
    main()

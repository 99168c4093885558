#!/usr/bin/env python3
"""Prints the phases of one fresh installation from a trace of it.

    install_phases.py TRACE

TRACE is the output of `strace -f -ttt -e trace=execve,mkdir,mkdirat,getdents64,syncfs,
rename,renameat,renameat2,fsync,fdatasync,exit_group` around the updater's console mode. Only
these rare calls are traced (with --seccomp-bpf nothing else stops), and each phase ends at
the first call that only the next phase makes:

    manifest      start to the staging directory (check, manifest, lock and recovery)
    download      to the extraction root "extracted"
    extraction    to the first directory listing (the payload directory is sought)
    staged hash   to the flush of the file system (the staged tree is made durable)
    flush         to the first rename (the staged tree moves into place)
    swap          to the next directory listing (the installed tree is walked)
    installed     to the first flush (the receipt's bytes)
    receipt       to the flush of the receipt's directory after its rename
    cleanup       to the end of the process (staging directory removed)
"""
import re
import sys

# The start of a call; "<... resumed>" lines of calls begun earlier are not starts.
CALL = re.compile(r"^(?:\[pid\s+)?\d+\]?\s+(\d+\.\d+) (\w+)\((.*)$")


def calls(lines):
    for line in lines:
        match = CALL.match(line)
        if match:
            yield float(match.group(1)), match.group(2), match.group(3)


def main():
    with open(sys.argv[1]) as trace:
        events = list(calls(trace))
    if not events:
        sys.exit("install_phases.py: empty trace")
    marks = [
        ("manifest", lambda name, args: name in ("mkdir", "mkdirat") and "/.vantorix-update-" in args),
        ("download", lambda name, args: name in ("mkdir", "mkdirat") and '/extracted"' in args),
        ("extraction", lambda name, args: name == "getdents64"),
        ("staged hash", lambda name, args: name == "syncfs"),
        ("flush", lambda name, args: name.startswith("rename")),
        ("swap", lambda name, args: name == "getdents64"),
        ("installed hash", lambda name, args: name in ("fsync", "fdatasync")),
        ("receipt", None),
        ("cleanup", lambda name, args: name == "exit_group"),
    ]
    start = previous = events[0][0]
    position = 0
    receipt_renamed = False
    for phase, ends in marks:
        for position in range(position, len(events)):
            time, name, args = events[position]
            if ends is None:
                # The receipt ends with the flush of its directory, after its rename.
                receipt_renamed = receipt_renamed or (name.startswith("rename") and "install-receipt.json" in args)
                if receipt_renamed and name in ("fsync", "fdatasync"):
                    break
            elif ends(name, args):
                break
        else:
            sys.exit(f"install_phases.py: the trace has no end of the {phase} phase")
        print(f"  {phase:<15} {time - previous:8.3f} s")
        previous = time
        position += 1
    print(f"  {'total':<15} {previous - start:8.3f} s")


if __name__ == "__main__":
    main()

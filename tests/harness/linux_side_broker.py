#!/usr/bin/env python3
"""Runs this machine's Linux programs for test programs that run under Wine, which can start
a Linux program but neither wait for it nor read its output: release hosts
(release_host.py) and the Linux tools the tests drive (ZIP producers, xdotool, screenshots).

usage: linux_side_broker.py start SPOOL [--deadline SECONDS]
       linux_side_broker.py stop SPOOL

"start" leaves a broker running in the background, serving the spool directory SPOOL, and
returns once it is ready; "stop" ends it and everything it started.

A test program asks by writing ID.request into SPOOL (a temporary name renamed into place),
a JSON object of one of two kinds. Paths among the arguments are this machine's: the test
program turns its Windows paths into them.

  {"host": [...]}  starts release_host.py with these arguments. The broker answers with
      ID.port, holding the host's port (or ID.failed with the reason), and ends the host
      when ID.stop appears. A host also ends by its own deadline.
  {"run": [PROGRAM, ...], "environment": {...}}  runs one of the programs in RUNNABLE to
      completion with these arguments and these variables added to the
      broker's environment. ID.started (or ID.failed) says it has started; its standard
      output and error go to ID.stdout and ID.stderr; ID.exit, written last, holds its exit
      status (-1 when a signal ended it). The test program removes these files.
"""

import json
import os
import signal
import subprocess
import sys
import time

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "release_host.py")
# The tools the tests drive. A shell is among them for the producers' pipelines, so this is
# no boundary against the user who runs the tests, only against a request naming a program
# by mistake.
RUNNABLE = {"sh", "timeout", "xdotool", "import", "zip", "7z", "bsdtar", "python3", "strace", "wine"}


def write_atomically(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def start_host(spool, name, arguments):
    command = [sys.executable, HOST] + arguments
    # The host's complaints go to a file beside the request, for whoever debugs a test.
    with open(os.path.join(spool, name + ".stderr"), "wb") as errors:
        host = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=errors)
    port = host.stdout.readline().decode().strip()
    if not port.isdigit():
        host.kill()
        host.wait()
        write_atomically(os.path.join(spool, name + ".failed"), "release host did not start\n")
        return None
    write_atomically(os.path.join(spool, name + ".port"), port + "\n")
    return host


def start_run(spool, name, command, environment):
    def refuse(reason):
        write_atomically(os.path.join(spool, name + ".failed"), reason + "\n")

    if not command or os.path.basename(command[0]) not in RUNNABLE:
        refuse("not a program the broker runs: %s" % (command[0] if command else "(none)"))
        return None
    try:
        with open(os.path.join(spool, name + ".stdout"), "wb") as output, \
                open(os.path.join(spool, name + ".stderr"), "wb") as errors:
            run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=errors,
                                   env=dict(os.environ, **environment), start_new_session=True)
    except OSError as error:
        refuse("cannot start %s: %s" % (command[0], error.strerror))
        return None
    write_atomically(os.path.join(spool, name + ".started"), "")
    return run


def take_request(spool, name):
    """Starts what ID.request asks for: ("host" or "run", process), or None."""
    request_path = os.path.join(spool, name + ".request")
    with open(request_path, encoding="utf-8") as request_file:
        request = json.load(request_file)
    os.remove(request_path)
    if "host" in request:
        return "host", start_host(spool, name, request["host"])
    return "run", start_run(spool, name, request.get("run", []), request.get("environment", {}))


def end(process):
    process.terminate()
    process.wait()


def serve(spool, deadline):
    hosts = {}
    runs = {}
    end_time = time.monotonic() + deadline
    write_atomically(os.path.join(spool, "broker.pid"), str(os.getpid()) + "\n")
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    while not stopping and time.monotonic() < end_time:
        for entry in sorted(os.listdir(spool)):
            name, _, kind = entry.rpartition(".")
            if kind == "request":
                started, process = take_request(spool, name)
                if process is not None:
                    (hosts if started == "host" else runs)[name] = process
            elif kind == "stop":
                host = hosts.pop(name, None)
                if host is not None:
                    end(host)
                for leftover in (".stop", ".port", ".stderr"):
                    try:
                        os.remove(os.path.join(spool, name + leftover))
                    except FileNotFoundError:
                        pass
        for name, host in list(hosts.items()):
            if host.poll() is not None:
                del hosts[name]
        for name, run in list(runs.items()):
            if run.poll() is not None:
                del runs[name]
                write_atomically(os.path.join(spool, name + ".exit"), "%d\n" % max(run.returncode, -1))
        time.sleep(0.02)
    for process in list(hosts.values()) + list(runs.values()):
        end(process)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop"):
        sys.exit(__doc__)
    spool = os.path.abspath(sys.argv[2])
    pid_file = os.path.join(spool, "broker.pid")
    if sys.argv[1] == "stop":
        try:
            with open(pid_file, encoding="utf-8") as pid_text:
                pid = int(pid_text.read())
            os.kill(pid, signal.SIGTERM)
            while os.path.exists("/proc/%d" % pid):
                time.sleep(0.02)
        except (FileNotFoundError, ProcessLookupError):
            pass
        return
    deadline = float(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--deadline" else 7200
    os.makedirs(spool, exist_ok=True)
    for entry in os.listdir(spool):
        os.remove(os.path.join(spool, entry))
    if os.fork() != 0:
        while not os.path.exists(pid_file):
            time.sleep(0.02)
        return
    # The broker outlives the test that started it: a session of its own, no terminal.
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for descriptor in (0, 1, 2):
        os.dup2(devnull, descriptor)
    serve(spool, deadline)
    os._exit(0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Starts local release hosts (release_host.py) on this machine for test programs that run
under Wine and cannot start a Linux program themselves.

usage: release_host_broker.py start SPOOL [--deadline SECONDS]
       release_host_broker.py stop SPOOL

"start" leaves a broker running in the background, serving the spool directory SPOOL, and
returns once it is ready; "stop" ends it and every host it started.

A test program asks for a host by writing ID.request into SPOOL (a temporary name renamed
into place): a JSON object {"arguments": [...]} with release_host.py's arguments. Windows
paths among them ("C:\\...", "Z:/...") name files of the Wine prefix in WINEPREFIX and are
turned into this machine's paths. The broker answers with ID.port, holding the host's port
(or ID.failed with the reason), and ends the host when ID.stop appears. A host also ends by
its own deadline.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "release_host.py")
WINDOWS_PATH = re.compile(r"^([A-Za-z]):[\\/]")


def unix_path(argument, wine_prefix):
    match = WINDOWS_PATH.match(argument)
    if not match:
        return argument
    drive = os.path.join(wine_prefix, "dosdevices", match.group(1).lower() + ":")
    rest = argument[3:].replace("\\", "/")
    return os.path.join(os.path.realpath(drive), rest)


def write_atomically(path, text):
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)


def start_host(spool, name, wine_prefix):
    request_path = os.path.join(spool, name + ".request")
    with open(request_path, encoding="utf-8") as request_file:
        arguments = json.load(request_file)["arguments"]
    os.remove(request_path)
    command = [sys.executable, HOST] + [unix_path(a, wine_prefix) for a in arguments]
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


def serve(spool, deadline):
    wine_prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    hosts = {}
    end = time.monotonic() + deadline
    write_atomically(os.path.join(spool, "broker.pid"), str(os.getpid()) + "\n")
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    while not stopping and time.monotonic() < end:
        for entry in sorted(os.listdir(spool)):
            name, _, kind = entry.rpartition(".")
            if kind == "request":
                host = start_host(spool, name, wine_prefix)
                if host is not None:
                    hosts[name] = host
            elif kind == "stop":
                host = hosts.pop(name, None)
                if host is not None:
                    host.terminate()
                    host.wait()
                for leftover in (".stop", ".port", ".stderr"):
                    try:
                        os.remove(os.path.join(spool, name + leftover))
                    except FileNotFoundError:
                        pass
        for name, host in list(hosts.items()):
            if host.poll() is not None:
                del hosts[name]
        time.sleep(0.02)
    for host in hosts.values():
        host.terminate()
        host.wait()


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

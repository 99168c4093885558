"""A Wine prefix of its own for tests that kill Windows programs at a chosen system call.

Under Wine a Windows program makes some of its file system calls itself (writes, fsync)
while the prefix's server makes others for it (renames, file and directory removal). A
kill at one of the program's own calls is strace on the program; a kill at one of the
server's calls is strace on the server, and killing the server ends every program of the
prefix at that very call, as a power cut or a kill would at that step. Killing a server
kills other tests' programs too, which is why these tests have a prefix of their own.
"""

import os
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass

RUN_TIMEOUT = 180


@dataclass
class Outcome:
    status: int  # negative: ended by that signal
    stdout: str
    stderr: str


class WinePrefix:
    def __init__(self, path):
        self.path = os.path.realpath(path)
        self.environment = dict(os.environ, WINEPREFIX=self.path, WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml,winedbg.exe=")

    def make(self):
        """Creates the prefix unless it exists (a few seconds, about 700 MB)."""
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            subprocess.run(["wineboot", "--init"], env=self.environment, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.stop()

    @staticmethod
    def windows_path(path):
        """How a program under Wine names this machine's file: through drive Z:."""
        return "Z:" + os.path.realpath(path)

    def unix_path(self, windows_path):
        """This machine's name of a Windows path ("C:\\users\\...") of the prefix."""
        drive, rest = windows_path.split(":", 1)
        return os.path.realpath(os.path.join(self.path, "dosdevices", drive.lower() + ":") + rest.replace("\\", "/"))

    def run(self, program, arguments, tracer=()):
        """Runs `program` to its end, under the `tracer` command line when one is given.

        The output goes through files: programs that Wine starts beside this one inherit
        its standard streams, and after a server kill they may hold them forever."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.run([*tracer, "wine", program, *arguments], env=self.environment,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=RUN_TIMEOUT)
            out.seek(0)
            err.seek(0)
            return Outcome(process.returncode, out.read().decode(), err.read().decode())

    def run_killed_at(self, call, invocation, program, arguments, main_thread_only=False):
        """Runs `program` under strace, which kills it on entry to its `invocation`-th `call`
        ("fsync", 1). strace counts the calls of each thread apart, so a kill at the n-th call
        of one thread is one at the n-th call of any: with `main_thread_only` only the calls
        of the program's first thread are traced, and counted."""
        self.start_server()
        injection = "inject=%s:signal=KILL:when=%d" % (call, invocation)
        follow = [] if main_thread_only else ["-f"]
        return self.run(program, arguments,
                        tracer=["strace"] + follow + ["-o", os.devnull, "-e", "trace=" + call, "-e", injection, "--"])

    def run_with_server_killed_at(self, call, invocation, program, arguments):
        """Runs `program` while the prefix's server runs under strace, which kills the server
        on entry to its `invocation`-th `call` ("rename", 2) once it listens: the calls it
        makes for itself before that do not count. Returns the program's outcome and whether
        the kill struck while the program ran."""
        own_calls = 0
        while True:
            attempt = self._run_with_traced_server(call, invocation + own_calls, program, arguments)
            if isinstance(attempt, tuple):
                return attempt
            own_calls = attempt

    # The outcome and whether the kill struck, or, when it struck before the server listened,
    # how many of those calls the server had made by then.
    def _run_with_traced_server(self, call, invocation, program, arguments):
        self.stop()
        injection = "inject=%s:signal=KILL:when=%d" % (call, invocation)
        with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
            server = subprocess.Popen(
                ["strace", "-o", log.name, "-e", "trace=listen," + call, "-e", injection,
                 "wineserver", "--foreground", "--persistent"],
                env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                if not self._wait_until_listening(server, log.name):
                    log.seek(0)
                    return sum(1 for line in log if line.startswith(call + "("))
                outcome = self.run(program, arguments)
                # A program under Wine ends as soon as its server is gone: if the server still
                # runs now, the kill did not strike during the program's run.
                struck = False
                try:
                    struck = server.wait(timeout=5) == -signal.SIGKILL
                except subprocess.TimeoutExpired:
                    pass
                return outcome, struck
            finally:
                self.stop()
                if server.poll() is None:
                    server.kill()
                server.wait()

    def start_server(self):
        """Starts the prefix's server and Wine's services unless they run; they stay until
        stop(). A program started then makes only its own calls, the same ones every time."""
        subprocess.run(["wineserver", "--persistent"], env=self.environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run("cmd", ["/c", "exit"])

    def stop(self):
        """Ends the prefix's server and every program still running in the prefix: Wine's own
        services stay behind, stuck, when their server was killed."""
        for flag in ("--kill", "--wait"):
            subprocess.run(["wineserver", flag], env=self.environment,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for pid in self._programs():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def _programs(self):
        marker = b"WINEPREFIX=" + self.path.encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        yield int(entry)
            except OSError:
                pass

    # True once the traced server listens; false when it was killed before.
    @staticmethod
    def _wait_until_listening(server, log_path):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            ended = server.poll()
            with open(log_path, encoding="utf-8", errors="replace") as log:
                if "listen(" in log.read():
                    return True
            if ended == -signal.SIGKILL:
                return False
            if ended is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("the traced Wine server did not start listening (status %s)" % server.poll())

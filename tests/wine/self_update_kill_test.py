#!/usr/bin/env python3
"""The Windows self-update helper under Wine killed with SIGKILL at each step that changes
the updater root (the n-th call of each file-changing system call, n = 1, 2, ... until the
helper runs to its end), then the next start of the stable copy.

Under Wine the server makes the directory creations, renames and removals for the helper;
the helper starts the new copy itself. The executables come from the environment
(see the Windows test build's CTest file): VANTORIX_UPDATER, VANTORIX_NEXT_UPDATER and
VANTORIX_KILL_PREFIX, the Wine prefix that these kills may use.
"""

import hashlib
import json
import os
import shutil
import sys
import time
import unittest

from wine_prefix import WinePrefix

# The calls by which the helper changes the updater root, and who makes them under Wine.
SERVER_CALLS = ["mkdir", "rename", "unlink", "rmdir"]
HELPER_CALLS = ["fsync", "clone,clone3"]
MOST_CALLS = 20


def file_bytes(path):
    try:
        with open(path, "rb") as content:
            return content.read()
    except OSError:
        return b""


class SelfUpdateKill(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(os.environ["VANTORIX_KILL_PREFIX"])
        cls.prefix.make()
        # The helper works in the prefix's own LOCALAPPDATA: Wine sets that variable itself.
        cls.local_windows = cls.prefix.run("cmd", ["/c", "echo", "%LOCALAPPDATA%"]).stdout.strip()
        cls.local = cls.prefix.unix_path(cls.local_windows)
        cls.root = os.path.join(cls.local, "VantorixUpdater")
        cls.old_bytes = file_bytes(os.environ["VANTORIX_UPDATER"])
        cls.new_bytes = file_bytes(os.environ["VANTORIX_NEXT_UPDATER"])
        # No display: the stable copy's window start clears what a kill left, then stops.
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            cls.prefix.environment.pop(name, None)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    def windows(self, *parts):
        return "\\".join([self.local_windows, "VantorixUpdater", *parts])

    def stable(self):
        return os.path.join(self.root, "VantorixUpdater.exe")

    def candidate(self):
        return os.path.join(self.root, "self-updates", "updater-Kill01", "VantorixUpdater.exe")

    # A fresh root: the old stable copy, the new candidate staged and its transaction.
    def stage(self):
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(os.path.dirname(self.candidate()))
        shutil.copyfile(os.environ["VANTORIX_UPDATER"], self.stable())
        shutil.copyfile(os.environ["VANTORIX_NEXT_UPDATER"], self.candidate())
        transaction = {
            "schema_version": 1,
            "target_root": self.windows("VantorixUpdater.exe"),
            "candidate_root": self.windows("self-updates", "updater-Kill01", "VantorixUpdater.exe"),
            "candidate_sha256": hashlib.sha256(self.new_bytes).hexdigest(),
        }
        with open(os.path.join(os.path.dirname(self.candidate()), "self-update-transaction.json"), "w") as out:
            json.dump(transaction, out, indent=2)

    def helper_arguments(self):
        return ["--apply-updater-self-update",
                self.windows("self-updates", "updater-Kill01", "self-update-transaction.json")]

    # Names in the updater root other than the stable copy and the staging root.
    def leftovers(self):
        return sorted(set(os.listdir(self.root)) - {"VantorixUpdater.exe", "self-updates"})

    def state(self):
        stable = file_bytes(self.stable())
        state = "old" if stable == self.old_bytes else "new" if stable == self.new_bytes else "other"
        kinds = {" +activation" if name.startswith(".vantorix-updater-activate-") else " +rollback"
                 for name in self.leftovers()}
        return state + "".join(sorted(kinds))

    def helper_killed_at(self, calls, invocation, made_by_server):
        if made_by_server:
            _, struck = self.prefix.run_with_server_killed_at(calls, invocation, self.candidate(),
                                                              self.helper_arguments())
            return struck
        return self.prefix.run_killed_at(calls, invocation, self.candidate(), self.helper_arguments()).status < 0

    # Kills the helper at the 1st, 2nd, ... call of `calls` until it runs to its end; returns
    # the state each kill left, in order.
    def sweep(self, calls, made_by_server):
        states = []
        for invocation in range(1, MOST_CALLS + 1):
            self.stage()
            if not self.helper_killed_at(calls, invocation, made_by_server):
                break
            killed_state = self.state()
            states.append(killed_state)
            with self.subTest(call=calls, invocation=invocation, state=killed_state):
                self.assertFalse(killed_state.startswith("other"), "no trusted stable updater after the kill")
                before = file_bytes(self.stable())
                next_start = self.prefix.run(self.stable(), ["--resume-updater-bootstrap"])
                self.assertIn("open launcher window", next_start.stderr)
                end = time.monotonic() + 10
                while self.leftovers() and time.monotonic() < end:
                    time.sleep(0.1)
                self.assertEqual(self.leftovers(), [], "leftovers after the next start: " + self.state())
                self.assertEqual(file_bytes(self.stable()), before, "the next start changed the stable copy")
        return states

    def test_every_kill_leaves_a_trusted_stable_updater_and_the_next_start_recovers(self):
        states = set()
        for calls, made_by_server in [(c, True) for c in SERVER_CALLS] + [(c, False) for c in HELPER_CALLS]:
            left = self.sweep(calls, made_by_server)
            print("%s: %d kills [%s]" % (calls, len(left), "] [".join(left)))
            states.update(left)
        # The sweep reached the activation from both sides: killed at the rename itself, the
        # old copy still in place with its rollback copy made, and after it, the new copy in
        # place with the old one beside it.
        self.assertIn("old +activation +rollback", states)
        self.assertIn("new +rollback", states)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/env python3
"""Installations of the Windows updater under Wine cut by a real SIGKILL at each step that
changes the disk, then the runs that follow: the game directory always holds the old or
the new tree, and the next runs put everything right.

The updater's executables and the test PKI come from the environment (see the Windows test
build's CTest file): VANTORIX_UPDATER, VANTORIX_RELEASE_TOOL, VANTORIX_RECORDING_GAME,
VANTORIX_TEST_PKI_DIR and VANTORIX_KILL_PREFIX, the Wine prefix that these kills may use.
"""

import os
import shutil
import sys
import tempfile
import unittest
from dataclasses import dataclass

from release_site import ReleaseSite, legacy_package, list_tree
from wine_prefix import WinePrefix

RECOVERED = "Recovered an interrupted update: "
OFFLINE_FAILURE = "Vantorix updater failed:\nno trusted release manifest was available:"
# Port 1 is reserved and nothing serves it here: the connection is refused at once.
UNREACHABLE_MANIFEST = "https://localhost:1/downloads/latest.json"


@dataclass
class KillPoint:
    step: str
    # Whose call it is: the updater's own, or the Wine server's, which makes it for the updater.
    made_by_server: bool
    call: str
    invocation: int
    # What the kill leaves, which shows that it struck where it was meant to.
    game_version: bytes  # None for no game directory
    receipt_release: str
    # Whether the call is counted on the program's first thread alone (see run_killed_at).
    main_thread_only: bool = False


class InterruptedUpdate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(os.environ["VANTORIX_KILL_PREFIX"])
        cls.prefix.make()
        cls.updater = os.environ["VANTORIX_UPDATER"]
        game = os.environ["VANTORIX_RECORDING_GAME"]
        cls.release_one = legacy_package(game, b"one")
        cls.release_two = legacy_package(game, b"two")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="vantorix-kill-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.site = ReleaseSite(self.prefix, os.environ["VANTORIX_RELEASE_TOOL"], os.environ["VANTORIX_TEST_PKI_DIR"],
                                scratch)
        self.addCleanup(self.site.close)
        self.install_release_one()
        self.old_tree = list_tree(self.site.install_dir)
        self.new_tree = dict(self.old_tree)
        self.new_tree[os.path.join("data", "version.txt")] = b"two"

    def run_updater(self, manifest_url=None):
        return self.prefix.run(self.updater, self.site.updater_arguments(manifest_url) + ["--no-launch"])

    # Back to the old release, then the new one published.
    def install_release_one(self):
        shutil.rmtree(self.site.install_dir, ignore_errors=True)
        if os.path.exists(self.site.receipt_path):
            os.remove(self.site.receipt_path)
        self.site.publish("r1", 1, self.release_one)
        first = self.run_updater()
        self.assertEqual(first.status, 0, first.stderr)
        self.site.publish("r2", 2, self.release_two)

    def holds_old_or_new_tree(self):
        return os.path.isdir(self.site.install_dir) and list_tree(self.site.install_dir) in (self.old_tree,
                                                                                              self.new_tree)

    # What an offline start finds after the recovery: a tree its receipt describes, the old one
    # with the old receipt or the new with the new, which is a verified copy to play.
    def expect_verified_copy_offline(self):
        receipt = self.site.receipt()
        expected = self.old_tree if receipt["release"] == "r1" else self.new_tree
        self.assertEqual(list_tree(self.site.install_dir), expected)
        self.assertEqual(receipt["installed_tree_sha256"], self.site.tree_digest())

    # A normal run completes the update: the new tree, a receipt that describes it, nothing else.
    def expect_normal_run_completes(self):
        normal = self.run_updater()
        self.assertEqual(normal.status, 0, normal.stderr)
        self.assertEqual(list_tree(self.site.install_dir), self.new_tree)
        receipt = self.site.receipt()
        self.assertEqual(receipt["release"], "r2")
        self.assertEqual(receipt["installed_tree_sha256"], self.site.tree_digest())
        self.assertEqual(self.site.leftovers(), [])

    # The installation makes these calls in this order: the flush of each staged file (on a
    # thread of its own), the swap's two renames, the receipt's flush (the first on the main
    # thread) and rename, the backup's removal, the staging directory's removal. All but the
    # flushes are made by the Wine server.
    def test_kill_at_each_step_then_offline_then_normal_run(self):
        # The backup's directories below its top, then the backup itself, are removed first.
        directories = sum(1 for content in self.old_tree.values() if content is None)
        first_staging_removal = directories + 2
        points = [
            KillPoint("flushing the staged tree", False, "fsync", 1, b"one", "r1"),
            KillPoint("moving the old tree aside", True, "rename", 1, b"one", "r1"),
            KillPoint("moving the new tree into place", True, "rename", 2, None, "r1"),
            KillPoint("flushing the receipt", False, "fsync", 1, b"two", "r1", main_thread_only=True),
            KillPoint("renaming the receipt into place", True, "rename", 3, b"two", "r1"),
            KillPoint("removing the backup", True, "rmdir", 1, b"two", "r2"),
            KillPoint("removing the staging directory", True, "rmdir", first_staging_removal, b"two", "r2"),
        ]
        for index, point in enumerate(points):
            with self.subTest(point.step):
                if index > 0:
                    self.install_release_one()
                self.assertEqual(list_tree(self.site.install_dir), self.old_tree)

                arguments = self.site.updater_arguments() + ["--no-launch"]
                if point.made_by_server:
                    killed, struck = self.prefix.run_with_server_killed_at(point.call, point.invocation, self.updater,
                                                                           arguments)
                else:
                    killed = self.prefix.run_killed_at(point.call, point.invocation, self.updater, arguments,
                                                       point.main_thread_only)
                    struck = killed.status < 0
                self.assertTrue(struck, killed.stdout + killed.stderr)
                self.assertNotIn("Release r2 installed", killed.stdout)
                self.assertNotEqual(self.site.leftovers(), [])
                game_version = list_tree(self.site.install_dir).get(os.path.join("data", "version.txt")) \
                    if os.path.isdir(self.site.install_dir) else None
                self.assertEqual(game_version, point.game_version)
                self.assertEqual(self.site.receipt()["release"], point.receipt_release)

                offline = self.run_updater(UNREACHABLE_MANIFEST)
                self.assertEqual(offline.status, 1, offline.stderr)
                self.assertTrue(offline.stderr.startswith(RECOVERED), offline.stderr)
                self.assertIn("\n" + OFFLINE_FAILURE, offline.stderr)
                self.assertTrue(self.holds_old_or_new_tree())
                self.assertEqual(self.site.leftovers(), [])
                self.expect_verified_copy_offline()

                self.expect_normal_run_completes()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

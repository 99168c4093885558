"""The local release host (tests/harness/release_host.py) serving releases that the release
tool made and signed under Wine, as a release engineer publishes them, and an installation
target for the Windows updater."""

import io
import json
import os
import subprocess
import sys
import zipfile

HARNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
PACKAGE = "game-windows-x64.zip"


def legacy_package(game_executable, version_text):
    """A package laid out as Vantorix/vantorix.exe and Vantorix/data/version.txt."""
    with open(game_executable, "rb") as game:
        executable = game.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Vantorix/", b"")
        archive.writestr("Vantorix/vantorix.exe", executable)
        archive.writestr("Vantorix/data/version.txt", version_text)
    return buffer.getvalue()


def list_tree(root):
    """Every file and directory below `root`: relative path -> bytes, or None for a directory."""
    tree = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories:
            tree[os.path.relpath(os.path.join(directory, name), root)] = None
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as content:
                tree[os.path.relpath(path, root)] = content.read()
    return tree


class ReleaseSite:
    def __init__(self, prefix, release_tool, pki_dir, scratch):
        self.prefix = prefix
        self.release_tool = release_tool
        self.downloads = os.path.join(scratch, "site", "downloads")
        os.makedirs(self.downloads)
        self.install_parent = os.path.join(scratch, "games")
        self.install_dir = os.path.join(self.install_parent, "Vantorix")
        self.state_dir = os.path.join(scratch, "state")
        self.receipt_path = os.path.join(self.state_dir, "install-receipt.json")
        self.host = subprocess.Popen(
            [sys.executable, os.path.join(HARNESS, "release_host.py"), "--root", os.path.join(scratch, "site"),
             "--cert", os.path.join(pki_dir, "localhost.pem"), "--key", os.path.join(pki_dir, "localhost.key"),
             "--deadline", "1800"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        port = self.host.stdout.readline().decode().strip()
        if not port.isdigit():
            raise RuntimeError("the release host did not start")
        self.base_url = "https://localhost:%s/downloads/" % port

    def close(self):
        self.host.terminate()
        self.host.wait()
        self.host.stdout.close()

    def publish(self, release, sequence, package):
        """Serves `package` and a manifest for it, made and signed by the release tool."""
        with open(os.path.join(self.downloads, PACKAGE), "wb") as out:
            out.write(package)
        manifest = self.prefix.windows_path(os.path.join(self.downloads, "latest.json"))
        for arguments in (
                ["make-manifest", "--release", release, "--sequence", str(sequence), "--url-base", self.base_url,
                 "--out", manifest, "--package", self.prefix.windows_path(os.path.join(self.downloads, PACKAGE))],
                ["sign", "--key", self.prefix.windows_path(os.path.join(FIXTURES, "test-updater-private.key")),
                 manifest]):
            outcome = self.prefix.run(self.release_tool, arguments)
            if outcome.status != 0:
                raise RuntimeError("release tool %s failed: %s" % (arguments[0], outcome.stderr))

    def updater_arguments(self, manifest_url=None):
        """The console mode's options for this target, with the manifest of this host."""
        return ["--manifest-url", manifest_url or self.base_url + "latest.json",
                "--install-dir", self.prefix.windows_path(self.install_dir),
                "--state-dir", self.prefix.windows_path(self.state_dir)]

    def receipt(self):
        with open(self.receipt_path, encoding="utf-8") as receipt:
            return json.load(receipt)

    def tree_digest(self):
        outcome = self.prefix.run(self.release_tool, ["tree-digest", self.prefix.windows_path(self.install_dir)])
        if outcome.status != 0:
            raise RuntimeError("tree-digest failed: " + outcome.stderr)
        return outcome.stdout.strip()

    def leftovers(self):
        """Names beside the game directory and the receipt, other than the install lock."""
        found = []
        for directory, label, kept in ((self.install_parent, "games", "Vantorix"),
                                       (self.state_dir, "state", "install-receipt.json")):
            if os.path.isdir(directory):
                found += [label + "/" + name for name in os.listdir(directory)
                          if name not in (kept, ".vantorix-update.lock")]
        return sorted(found)

#!/usr/bin/env python3
"""The release host and port settings as a release engineer configures them: a host with a
port in it is refused when the build is configured, and VANTORIX_RELEASE_PORT shapes the
production manifest URL of the build (configured only, not built)."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def configure(build, *settings):
    return subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DVANTORIX_TEST_BUILD=OFF", *settings],
                          capture_output=True, text=True)


class ReleaseSettings(unittest.TestCase):
    def test_a_host_setting_with_a_port_or_scheme_is_refused(self):
        for host in ("localhost:18443", "https://releases.example.com", "Releases.Example.com", "releases.example.com/"):
            with self.subTest(host=host), tempfile.TemporaryDirectory() as build:
                outcome = configure(build, "-DVANTORIX_RELEASE_HOST=" + host)
                self.assertNotEqual(outcome.returncode, 0)
                self.assertIn("VANTORIX_RELEASE_HOST must be a lower-case host name only, without scheme, port or "
                              "path: \"%s\" (give a port in VANTORIX_RELEASE_PORT)" % host,
                              " ".join(outcome.stderr.split()))

    def test_the_release_port_shapes_the_production_manifest_url_only(self):
        cases = (("8443", 'built_release_authority = "staging.example.com:8443"'),
                 ("443", 'built_release_authority = "staging.example.com"'))
        for port, line in cases:
            with self.subTest(port=port), tempfile.TemporaryDirectory() as build:
                outcome = configure(build, "-DVANTORIX_RELEASE_HOST=staging.example.com",
                                    "-DVANTORIX_RELEASE_PORT=" + port)
                self.assertEqual(outcome.returncode, 0, outcome.stderr)
                with open(os.path.join(build, "generated", "build_settings.hpp")) as settings:
                    text = settings.read()
                self.assertIn(line, text)
                # The host policy still compares the host alone.
                self.assertIn('release_host = "staging.example.com";', text)
        with tempfile.TemporaryDirectory() as build:
            outcome = configure(build, "-DVANTORIX_RELEASE_PORT=70000")
            self.assertNotEqual(outcome.returncode, 0)
            self.assertIn("VANTORIX_RELEASE_PORT must be a port number: \"70000\"", outcome.stderr)


if __name__ == "__main__":
    sys.exit(unittest.main())

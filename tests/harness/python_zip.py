#!/usr/bin/env python3
"""Zips a directory the way Python's zipfile module does: python_zip.py DIR OUT.

OUT "-" writes to standard output, which zipfile cannot seek: it then writes data
descriptors after each entry instead of sizes in the local headers."""
import os
import sys
import zipfile


def main():
    root, out = sys.argv[1], sys.argv[2]
    target = sys.stdout.buffer if out == "-" else out
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        parent = os.path.dirname(os.path.abspath(root))
        for directory, subdirectories, files in os.walk(root):
            subdirectories.sort()
            archive.write(directory, os.path.relpath(directory, parent))
            for name in sorted(files):
                path = os.path.join(directory, name)
                archive.write(path, os.path.relpath(path, parent))


if __name__ == "__main__":
    main()

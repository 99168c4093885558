"""The game of the chunked-release benchmark, and its next release.

  chunks_game.py first ROOT
      2,000 files of 1.5 GiB: vantorix.exe, one 256 MiB archive and, about evenly, files of
      random bytes and of text-like words, in folders of 100.
  chunks_game.py next FIRST SECOND CHANGED
      The next release in SECOND: every file of FIRST linked in unchanged, except that 5% of
      the files (99 of them and the archive) are new. A file that is replaced has new content
      of its kind and size; the archive gets 1 MiB of new bytes inserted into its middle.
      CHANGED receives the new content alone, a file each: the replaced files and the
      inserted mebibyte, which is what a patch has to bring.

Everything is drawn from fixed seeds, so that every run measures the same game.
"""
import itertools
import os
import random
import sys

MIB = 1 << 20
FILES = 2000
ARCHIVE = "data/archive.pak"
ARCHIVE_SIZE = 256 * MIB
TOTAL = 1536 * MIB


def random_bytes(rng, size):
    # In pieces: one draw of more than 256 MiB of bits overflows.
    return b"".join(rng.randbytes(min(MIB, size - offset)) for offset in range(0, size, MIB))


class Text:
    """Lines of words drawn with a Zipf-like law from a vocabulary of pseudo-words."""

    def __init__(self):
        rng = random.Random(7)
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        self.words = ["".join(rng.choices(letters, k=rng.randint(2, 10))) for _ in range(8000)]
        self.cumulative = list(itertools.accumulate(1.0 / (rank + 1) for rank in range(len(self.words))))

    def make(self, rng, size):
        # Words in batches (a draw costs little once the weights are cumulative), twelve to a
        # line, each line numbered.
        pieces, length, line = [], 0, 0
        while length < size:
            words = rng.choices(self.words, cum_weights=self.cumulative, k=12 * 256)
            for start in range(0, len(words), 12):
                text = f"{line:07d} " + " ".join(words[start : start + 12]) + "\n"
                pieces.append(text)
                length += len(text)
                line += rng.randint(1, 3)
        return "".join(pieces).encode()[:size]


def layout():
    """(relative path, kind, size) of every file but the archive and the executable."""
    rng = random.Random(1)
    others = FILES - 2
    average = (TOTAL - ARCHIVE_SIZE) // others
    files = []
    for i in range(others):
        kind = "text" if i % 2 else "binary"
        folder = f"{kind}/part-{i // 100:02d}"
        name = f"item-{i:04d}." + ("txt" if kind == "text" else "bin")
        files.append((f"{folder}/{name}", kind, int(average * rng.uniform(0.5, 1.5))))
    return files


def content(kind, size, rng, text):
    return text.make(rng, size) if kind == "text" else random_bytes(rng, size)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def first(root):
    text = Text()
    write(os.path.join(root, "vantorix.exe"), b"MZ" + random_bytes(random.Random(2), 4 * MIB))
    os.chmod(os.path.join(root, "vantorix.exe"), 0o755)
    write(os.path.join(root, ARCHIVE), random_bytes(random.Random(3), ARCHIVE_SIZE))
    for index, (path, kind, size) in enumerate(layout()):
        write(os.path.join(root, path), content(kind, size, random.Random(1000 + index), text))


def next_release(first_root, second_root, changed_root):
    text = Text()
    files = layout()
    replaced = set(random.Random(4).sample(range(len(files)), FILES * 5 // 100 - 1))
    for directory, _, names in os.walk(first_root):
        for name in names:
            source = os.path.join(directory, name)
            target = os.path.join(second_root, os.path.relpath(source, first_root))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            os.link(source, target)
    for index in sorted(replaced):
        path, kind, size = files[index]
        data = content(kind, size, random.Random(5000 + index), text)
        os.remove(os.path.join(second_root, path))
        write(os.path.join(second_root, path), data)
        write(os.path.join(changed_root, f"{index:04d}"), data)
    with open(os.path.join(first_root, ARCHIVE), "rb") as archive:
        old = archive.read()
    inserted = random_bytes(random.Random(6), MIB)
    os.remove(os.path.join(second_root, ARCHIVE))
    write(os.path.join(second_root, ARCHIVE), old[: len(old) // 2] + inserted + old[len(old) // 2 :])
    write(os.path.join(changed_root, "archive-insertion"), inserted)


if __name__ == "__main__":
    if sys.argv[1:2] == ["first"] and len(sys.argv) == 3:
        first(sys.argv[2])
    elif sys.argv[1:2] == ["next"] and len(sys.argv) == 5:
        next_release(*sys.argv[2:])
    else:
        sys.exit(__doc__)

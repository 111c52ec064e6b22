#!/usr/bin/env python3
"""Writes small concept-sphere archives for the tests: the same tiny sphere as
NumPy .npz files in several ZIP forms, and a co-occurrence archive.

    make_sphere_npz.py OUT_DIR

Files written into OUT_DIR:
    sphere_stored.npz           members stored
    sphere_deflated.npz         members deflated
    sphere_zip64.npz            members stored, sizes in ZIP64 extra fields
    sphere_zip64_deflated.npz   members deflated, sizes in ZIP64 extra fields
    sphere_descriptor.npz       sizes only in data descriptors (unreadable)
    cooc_graph.npz              word counts, stored

Only the standard library is used (zipfile writes ZIP the way NumPy does).

The sphere (node: raw position -> words):
    0: (2, 0, 0)            cat
    1: (0, 0, -3)           dog  (an earlier entry gives dog node 5; the later one wins)
    2: (3, 4, 0)            car
    3: (0.6, 0.8, 0.01)     engine
    4: (0, 0, 0)            void
    5: (0, 1, 0)            zebra
    6: (0, 0.995, 0.0998)   animal
    7: (-1, 0, 0)           hello
    8: (0.5, 0.5, 0.7071)   "car engine" (a phrase)
    9: (0, -1, 0)           apple
Cells: node i lies in cell 100 + 7 i. Tangents (source -> cell of node):
5 -> 6, 2 -> 7, 0 -> 9, 0 -> 1, written unsorted; tangent_src has one more
entry than tangent_dst_gf, so 4 tangents load. Counts: zebra 3, animal 40,
cat 7, dog 7.
"""

import io
import struct
import sys
import zipfile

WORDS = [("dog", 5), ("cat", 0), ("dog", 1), ("car", 2), ("engine", 3), ("void", 4), ("zebra", 5),
         ("animal", 6), ("hello", 7), ("car engine", 8), ("apple", 9)]
XYZ = [(2, 0, 0), (0, 0, -3), (3, 4, 0), (0.6, 0.8, 0.01), (0, 0, 0), (0, 1, 0), (0, 0.995, 0.0998),
       (-1, 0, 0), (0.5, 0.5, 0.7071), (0, -1, 0)]
CELLS = [100 + 7 * i for i in range(len(XYZ))]
TANGENTS = [(5, 6), (2, 7), (0, 9), (0, 1)]
EXTRA_SOURCE = 3
COUNTS = [("zebra", 3), ("animal", 40), ("cat", 7), ("dog", 7)]


def word_hash(word):
    h = 0
    for b in word.encode("utf-8"):
        h = (h * 83492791 + b + 1) % 2**32
    return h


def npy(descr, shape, payload, version=1):
    """A .npy file: magic, version, header length, header text padded to 64 bytes."""
    header = "{'descr': '%s', 'fortran_order': False, 'shape': %s, }" % (descr, shape)
    prefix = 10 if version == 1 else 12
    pad = 64 - (prefix + len(header) + 1) % 64
    text = (header + " " * pad + "\n").encode("latin1")
    if version == 1:
        return b"\x93NUMPY\x01\x00" + struct.pack("<H", len(text)) + text + payload
    return b"\x93NUMPY" + bytes([version, 0]) + struct.pack("<I", len(text)) + text + payload


def base17(value):
    digits = []
    for _ in range(6):
        digits.append(value % 17)
        value //= 17
    return bytes(digits)


def sphere_members():
    n = len(WORDS)
    sources = [s for s, _ in TANGENTS] + [EXTRA_SOURCE]
    return [
        ("word_hash.npy", npy("<u4", "(%d,)" % n, struct.pack("<%dI" % n, *[word_hash(w) for w, _ in WORDS]))),
        ("word_node.npy", npy("<i4", "(%d,)" % n, struct.pack("<%di" % n, *[node for _, node in WORDS]))),
        ("xyz.npy", npy("<f4", "(%d, 3)" % len(XYZ), b"".join(struct.pack("<3f", *p) for p in XYZ))),
        ("cell_id_1024.npy", npy("<i4", "(%d,)" % len(CELLS), struct.pack("<%di" % len(CELLS), *CELLS))),
        ("tangent_src.npy", npy("<i4", "(%d,)" % len(sources), struct.pack("<%di" % len(sources), *sources))),
        ("tangent_dst_gf.npy", npy("|u1", "(%d, 6)" % len(TANGENTS),
                                   b"".join(base17(CELLS[node]) for _, node in TANGENTS), version=2)),
    ]


def cooc_members():
    n = len(COUNTS)
    return [
        ("word_hash.npy", npy("<u4", "(%d,)" % n, struct.pack("<%dI" % n, *[word_hash(w) for w, _ in COUNTS]))),
        ("counts.npy", npy("<i8", "(%d,)" % n, struct.pack("<%dq" % n, *[c for _, c in COUNTS]))),
    ]


class Unseekable(io.RawIOBase):
    """A stream that cannot seek, so zipfile puts the sizes in data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


def write_archive(path, members, method, zip64=False, descriptors=False):
    with open(path, "wb") as raw:
        target = Unseekable(raw) if descriptors else raw
        with zipfile.ZipFile(target, "w", compression=method) as archive:
            for name, data in members:
                info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
                info.compress_type = method
                with archive.open(info, "w", force_zip64=zip64) as member:
                    member.write(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_sphere_npz.py OUT_DIR\n")
        return 2
    out = argv[1].rstrip("/")
    write_archive(out + "/sphere_stored.npz", sphere_members(), zipfile.ZIP_STORED)
    write_archive(out + "/sphere_deflated.npz", sphere_members(), zipfile.ZIP_DEFLATED)
    write_archive(out + "/sphere_zip64.npz", sphere_members(), zipfile.ZIP_STORED, zip64=True)
    write_archive(out + "/sphere_zip64_deflated.npz", sphere_members(), zipfile.ZIP_DEFLATED, zip64=True)
    write_archive(out + "/sphere_descriptor.npz", sphere_members(), zipfile.ZIP_DEFLATED, descriptors=True)
    write_archive(out + "/cooc_graph.npz", cooc_members(), zipfile.ZIP_STORED)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

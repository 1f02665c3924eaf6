#!/usr/bin/env python3
# Writes the seed inputs of fuzz_fastdb beside this script: small fast-database-like files.
import os

here = os.path.dirname(os.path.abspath(__file__))
P = b"\\sdmemory\\"
seeds = {
    "empty.bin": b"",
    "one_path.bin": b"\x01\x00\x00\x00" + P + b"My Songs\\a.mp3\x00",
    "two_paths.bin": b"HDR\x00" + P + b"a.mid\x00\xff\xfe" + P + b"Rock\\b.mp3\x00tail",
    "no_nul.bin": P + b"cut\\without\\end.mp3",
    "nested_prefix.bin": P + b"a" + P + b"b.mp3\x00",
    "utf8.bin": P + "Canzoni\\Perché.mp3".encode() + b"\x00" + P + b"\xc3\x28bad.mp3\x00",
    "prefix_only.bin": P + b"\x00" + P,
    "upper_case.bin": b"\\SDMEMORY\\x.mp3\x00" + P + b"y.mp3\x00",
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

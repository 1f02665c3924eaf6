#!/usr/bin/env python3
"""Writes the seed playlists of fuzz_playlist into fuzz/corpus/fuzz_playlist/."""
import os

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_playlist")
os.makedirs(out, exist_ok=True)
seeds = {
    "crlf": b"\\sdmemory\\song.mp3^0^12\r\n\\sdmemory\\Pop\\a.mid^1^250\r\n",
    "lf_other_case": b"\\SDMEMORY\\My Songs\\SONG.MP3^3^4\n\\sdmemory\\b.kar^0^1",
    "bom": b"\xef\xbb\xbf\\sdmemory\\x.mp3^0^1\n",
    "no_fields": b"# comment\n\\sdmemory\\y.mp3\n\n",
    "nul_and_latin1": b"\\sdmemory\\caf\xe9.mp3^0^1\x00junk\r\n\\sdmemory\\z.mp3^99999^1\n",
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)

#!/usr/bin/env python3
# Writes the seed inputs of fuzz_rawmidifile beside this script: small MIDI files with the
# standard and the maker's meta-events.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def varlen(n):
    out = bytes([n & 0x7F])
    n >>= 7
    while n:
        out = bytes([0x80 | (n & 0x7F)]) + out
        n >>= 7
    return out


def meta(t, data):
    return b"\x00\xff" + bytes([t]) + varlen(len(data)) + data


def maker(kind, data):
    return meta(0x4B, bytes([kind]) + data)


def marker(bar, text):
    return maker(6, struct.pack(">H", bar) + text)


NOTE = b"\x00\x90\x3c\x64\x60\x80\x3c\x00"


def track(events):
    body = b"".join(events) + b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def midi(tracks, fmt=0):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), 96) + b"".join(tracks)


seeds = {
    "fields.mid": midi([track([meta(0x03, b"Song"), meta(0x02, b"(C) Travox"), maker(1, b"Pop"),
                               maker(2, b"Singer"), maker(3, b"Writer"), maker(4, b"215"),
                               maker(5, b"120"), meta(0x59, b"\x06\x01"), NOTE])]),
    "markers.mid": midi([track([marker(3, b"Intro"), NOTE, marker(17, b"Coda"),
                                meta(0x06, b"Std")])]),
    "standard_markers.mid": midi([track([meta(0x06, b"Verse"), NOTE, meta(0x06, b"Chorus")])]),
    "long_events.mid": midi([track([meta(0x03, b"t" * 200), marker(1, "è".encode() * 90), NOTE])]),
    "two_tracks.mid": midi([track([NOTE]), track([meta(0x03, b"Second")])], 1),
    "unknown_key.mid": midi([track([meta(0x59, b"\x08\x00"), NOTE])]),
    "mf4_filler.mid": midi([track([b"\xff\x00\xff", meta(0x03, b"Song"), NOTE])]),
    "bad_lengths.mid": midi([]) + b"MTrk\x00\x00\x00\x10" + meta(0x03, b"ok")
    + b"\x00\xff\x03\x81\x81\x81\x81\x01\x00\xff\x4b\x00",
    "smallest.mid": midi([b"MTrk\x00\x00\x00\x00"]),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

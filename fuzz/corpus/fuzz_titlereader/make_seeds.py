#!/usr/bin/env python3
"""Writes the seed files for fuzz_titlereader into this folder (run it to refresh them)."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3(frames, version=3):
    body = b"".join(frames)
    return b"ID3" + bytes([version, 0, 0]) + synchsafe(len(body)) + body


def frame(fid, payload, version=3):
    size = synchsafe(len(payload)) if version == 4 else struct.pack(">I", len(payload))
    return fid + size + b"\0\0" + payload


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def meta(t, data):
    return b"\0\xff" + bytes([t]) + vlq(len(data)) + data


def midi(events):
    body = b"".join(events) + b"\0\xff\x2f\0"
    return b"MThd" + struct.pack(">IHHH", 6, 1, 1, 96) + b"MTrk" + struct.pack(">I", len(body)) + body


def mfx(title):
    h = bytearray(512)
    h[0:4] = b"_MF3"
    h[0x7A:0x7A + len(title)] = title
    return bytes(h) + b"\x00" * 16


audio = (b"\xff\xfb\x90\x64" + b"\x55" * 60) * 4
seeds = {
    "mp3_latin1": id3([frame(b"TPE1", b"\0Artist"), frame(b"TIT2", b"\0My Song")]) + audio,
    "mp3_utf16": id3([frame(b"TIT2", b"\1\xff\xfeA\0b\0")]) + audio,
    "mp3_utf8_v24": id3([frame(b"TIT2", b"\3\xc3\x88lite", 4)], 4) + audio,
    "mp3_id3v1": audio + b"TAG" + b"Nine Char".ljust(30, b"\0") + b"\0" * 94 + b"\xff",
    "mid_trackname": midi([meta(0x03, b"Piano")]),
    "kar_text": midi([meta(0x01, b"@KMIDI KARAOKE FILE"), meta(0x01, b"@TMy Song")]),
    "mfx_title": mfx(b"Hello World"),
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

#!/usr/bin/env python3
# Writes the seed inputs of fuzz_mp3header beside this script: small MP3 starts with ID3v2 tags.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(fid, body, version=3):
    size = synchsafe(len(body)) if version >= 4 else struct.pack(">I", len(body))
    return fid + size + b"\x00\x00" + body


def tag(frames, version=3, padding=0, flags=0):
    body = b"".join(frames) + b"\x00" * padding
    return b"ID3" + bytes([version, 0, flags]) + synchsafe(len(body)) + body


audio = (b"\xff\xfb\x90\x64" + b"\x55" * 60) * 2
seeds = {
    "no_tag.bin": audio,
    "v23_fields.bin": tag([frame(b"TIT2", b"\x00Song"), frame(b"TPE1", b"\x00Artist"),
                           frame(b"TLEN", b"\x00215000"), frame(b"TBPM", b"\x00120"),
                           frame(b"TCOP", b"\x00(C) Travox"), frame(b"TKEY", b"\x00F#-")],
                          padding=20) + audio,
    "v24_encodings.bin": tag([frame(b"TIT2", b"\x03Caff\xc3\xa8", 4),
                              frame(b"TPE1", b"\x01\xff\xfeA\x00b\x00", 4),
                              frame(b"TCOM", b"\x02\x00A\x00b", 4)], 4) + audio,
    "v23_big_frame.bin": tag([frame(b"TXXX", b"\x00" + b"x" * 300), frame(b"TIT2", b"\x00Song")])
    + audio,
    "v24_plain_sizes.bin": tag([frame(b"TXXX", b"\x00" + b"x" * 200, 3), frame(b"TIT2", b"\x00S", 3)],
                               4) + audio,
    "extended_header.bin": tag([b"\x00\x00\x00\x06" + b"\x00" * 6, frame(b"TIT2", b"\x00Song")],
                               flags=0x40) + audio,
    "ledt.bin": tag([b"LEDT\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00", frame(b"TIT2", b"\x00S")])
    + audio,
    "short.bin": b"ID3\x03\x00\x00\x00\x00\x01\x00" + b"TIT2",
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)

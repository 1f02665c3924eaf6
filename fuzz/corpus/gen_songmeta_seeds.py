#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_lzhuf, fuzz_mfxheader and fuzz_metasong.

Usage: gen_songmeta_seeds.py PATH/TO/lirano4   (its "lzh compress" makes the LZHUF streams)
"""
import os
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '../../build/bin/lirano4')


def lzh(data):
    return subprocess.run([tool, 'lzh', 'compress'], input=data, stdout=subprocess.PIPE,
                          check=True).stdout


def meta(kind, data):
    return b'\x00\xff' + bytes([kind, len(data)]) + data


def maker(kind, data):
    return meta(0x4B, bytes([kind]) + data)


def midi(events, fmt=0):
    body = b''.join(events) + b'\x00\x90\x3c\x64\x60\x80\x3c\x00' + b'\x00\xff\x2f\x00'
    track = b'MTrk' + struct.pack('>I', len(body)) + body
    return b'MThd' + struct.pack('>IHHH', 6, fmt, 1, 96) + track


def mfx_header(magic, title=b'Volare', tempo=120, flags=0):
    h = bytearray(1024 if magic == b'_MF5' else 512)
    h[0:4] = magic
    h[38:40] = struct.pack('<H', tempo)
    h[42:52] = b'VOLARE.MID'
    h[122:122 + len(title)] = title
    h[185] = flags
    h[186:193] = b'Modugno'
    h[218:222] = b'Mina'
    h[250:253] = b'Pop'
    return bytes(h)


def mfx(magic, song, **kw):
    data = song
    if magic == b'_MF4':
        at = data.index(b'MTrk') + 8
        data = data[:at] + b'\xff\x00\xff' + data[at:]
    return mfx_header(magic, **kw) + lzh(data)


def id3(frames):
    body = b''.join(fid + struct.pack('>I', len(t) + 1) + b'\x00\x00\x00' + t for fid, t in frames)
    size = len(body)
    synch = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b'ID3\x03\x00\x00' + synch + body


def write(target, name, data):
    d = os.path.join(here, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


song = midi([meta(0x03, b'Volare'), meta(0x02, b'Travox'), maker(1, b'Pop'), maker(4, b'215'),
             meta(0x59, b'\x03\x01'), maker(6, b'\x00\x03Intro')])
text = b'Nel blu dipinto di blu, felice di stare lassu. ' * 20

# fuzz_lzhuf: streams as MFX files hold them, plus edge shapes
write('fuzz_lzhuf', 'empty.lzh', lzh(b''))
write('fuzz_lzhuf', 'a.lzh', lzh(b'A'))
write('fuzz_lzhuf', 'midi.lzh', lzh(song))
write('fuzz_lzhuf', 'text.lzh', lzh(text))
write('fuzz_lzhuf', 'run.lzh', lzh(b'\x00' * 3000))
write('fuzz_lzhuf', 'short.bin', b'\x01\x00')
write('fuzz_lzhuf', 'too_big.bin', struct.pack('<I', 500001) + b'\xff' * 8)

# fuzz_mfxheader: the three versions
write('fuzz_mfxheader', 'mf3.bin', mfx_header(b'_MF3'))
write('fuzz_mfxheader', 'mf4_flags.bin', mfx_header(b'_MF4', flags=0x81, tempo=0))
write('fuzz_mfxheader', 'mf5.bin', mfx_header(b'_MF5', title='Città'.encode() + b'x' * 26))
write('fuzz_mfxheader', 'mf5_short.bin', mfx_header(b'_MF5')[:600])

# fuzz_metasong: first byte 0 -> .mp3, 1 -> .mid, 2 -> .mfx (bit 7: manual merge)
frames = [(b'TIT2', b'Volare'), (b'TPE1', b'Mina'), (b'TLEN', b'215000'), (b'TCOP', b'Travox')]
write('fuzz_metasong', 'mp3.bin', b'\x00' + id3(frames) + b'\xff\xfb\x90\x64' + b'\x55' * 200)
write('fuzz_metasong', 'mp3_notag.bin', b'\x80' + b'\xff\xfb\x90\x64' + b'\x55' * 200)
write('fuzz_metasong', 'mid0.bin', b'\x01' + song)
write('fuzz_metasong', 'mid1.bin', b'\x81' + midi([meta(0x03, b'Love')], fmt=1))
write('fuzz_metasong', 'mf3.bin', b'\x02' + mfx(b'_MF3', song))
write('fuzz_metasong', 'mf4.bin', b'\x82' + mfx(b'_MF4', song))
write('fuzz_metasong', 'mf5.bin', b'\x02' + mfx(b'_MF5', song, title=b'--'))

#!/usr/bin/env python3
"""Builds a simulated Lirano4 player: a folder LIRANO4 below MOUNT_ROOT with the system files, a
playlist, the player's fast database, a few hundred small songs (MP3 with ID3v2.3 titles, MIDI with
a track-name title) in several folders, loose songs at the root, an image, a video and a file of a
kind the player does not play.

    make-demo-volume.py MOUNT_ROOT

An existing simulated player there (it carries the marker file below) is replaced; any other folder
of that name is left alone and the script stops.
"""
import os
import random
import shutil
import struct
import sys
import zlib

MARKER = ".lirano4-demo"
ROOT_PREFIX = "\\sdmemory\\"


def synchsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3_frame(frame_id, text):
    body = b"\x01" + b"\xff\xfe" + text.encode("utf-16-le")  # UTF-16 with byte-order mark
    return frame_id.encode("ascii") + struct.pack(">I", len(body)) + b"\x00\x00" + body


def mp3_song(title, artist, genre, rnd):
    frames = id3_frame("TIT2", title) + id3_frame("TPE1", artist) + id3_frame("TCON", genre)
    tag = b"ID3\x03\x00\x00" + synchsafe(len(frames)) + frames
    # A few MPEG-1 layer III frame headers (128 kbit/s, 44.1 kHz) with filler, enough to look real.
    frame = b"\xff\xfb\x90\x64" + bytes(rnd.getrandbits(8) for _ in range(413))
    return tag + frame * 3


def midi_song(title, rnd):
    def meta(kind, data):
        return b"\x00\xff" + bytes([kind, len(data)]) + data

    events = meta(0x03, title.encode("latin-1", "replace"))
    events += meta(0x51, b"\x07\xa1\x20")  # 120 beats a minute
    notes = b""
    for _ in range(16):
        note = 48 + rnd.randrange(24)
        notes += b"\x00\x90" + bytes([note, 96]) + b"\x60\x80" + bytes([note, 0])
    events += notes + b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def png_image(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    row = b"\x00" + bytes(rgb) * width
    raw = row * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


WORDS_A = ["Valzer", "Tango", "Mazurka", "Polka", "Serenata", "Canzone", "Ballata", "Notte",
           "Sole", "Mare", "Amore", "Luna", "Cuore", "Strada", "Festa", "Estate"]
WORDS_B = ["della sera", "di Roma", "sul lago", "d'estate", "per te", "di mezzanotte", "in piazza",
           "antica", "felice", "lontana", "del porto", "senza fine", "a colori", "di paese"]
ARTISTS = ["Orchestra Bellavista", "I Ragazzi del Liscio", "Duo Aurora", "Banda Rossa",
           "Coro Alpino", "Trio Stella"]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    mount_root = os.path.abspath(sys.argv[1])
    volume = os.path.join(mount_root, "LIRANO4")
    if os.path.exists(volume):
        if not os.path.exists(os.path.join(volume, MARKER)):
            print(f"{volume} exists and is not a simulated player: left alone", file=sys.stderr)
            return 1
        shutil.rmtree(volume)
    os.makedirs(volume)

    rnd = random.Random(4)
    titles_used = set()

    def title():
        while True:
            t = f"{rnd.choice(WORDS_A)} {rnd.choice(WORDS_B)}"
            if t not in titles_used or len(titles_used) > 200:
                titles_used.add(t)
                return t

    def put(rel, data):
        path = os.path.join(volume, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return rel

    put(MARKER, b"simulated Lirano4 player made by scripts/make-demo-volume.py\n")
    put("AUTOEXEC.BAT", b"@ECHO OFF\r\nSYSTEM\\LIRANO\\LIRANO.EXE\r\n")
    put("System/Lirano/Lirano.exe", b"MZ Lirano4 demo system\n")
    put("System/GuiProc/GuiProc.exe", b"MZ Lirano4 demo interface\n")
    put("BRIDGES/Bridge01.mid", midi_song("Bridge 01", rnd))
    put("EFFECTS/Applausi.mid", midi_song("Applausi", rnd))

    songs = []
    folders = [("Liscio", 120, "mp3", "Liscio"), ("Pop Italiano", 90, "mp3", "Pop"),
               ("Karaoke", 50, "kar", "Karaoke"), ("Rock", 40, "mp3", "Rock"),
               ("Rock/Anni 80", 30, "mid", "Rock")]
    for folder, count, suffix, genre in folders:
        for i in range(1, count + 1):
            t = title()
            name = f"{folder}/{t} {i:03d}.{suffix}"
            if suffix == "mp3":
                data = mp3_song(t, rnd.choice(ARTISTS), genre, rnd)
            else:
                data = midi_song(t, rnd)
            songs.append(put(name, data))

    loose = [put("Ciao bella.mp3", mp3_song("Ciao bella", "Duo Aurora", "Pop", rnd)),
             put("Tarantella.mid", midi_song("Tarantella", rnd)),
             put("Mazurka nuova.midi", midi_song("Mazurka nuova", rnd))]

    put("Pop Italiano/copertina.png", png_image(32, 32, (249, 191, 0)))
    put("Karaoke/esibizione.mp4", b"\x00\x00\x00\x18ftypmp42" + bytes(rnd.getrandbits(8) for _ in range(2000)))
    put("Liscio/appunti.txt", "Scaletta della serata\n".encode("utf-8"))

    def player_path(rel):
        return ROOT_PREFIX + rel.replace("/", "\\")

    # A playlist naming some songs, one of them loose at the root (it follows the song when moved).
    lines = [player_path(s) + f"^0^{i}" for i, s in enumerate(songs[:8] + loose[:1])]
    put("System/Playlist/Preferite.pls", ("\r\n".join(lines) + "\r\n").encode("utf-8"))

    # The player's fast database: it knows the first Liscio songs and two that are gone since.
    known = songs[:60] + ["Liscio/Vecchio valzer 999.mp3", "Rock/Perduta 998.mp3"]
    db = b"FDB1" + struct.pack("<I", len(known))
    for rel in known:
        db += bytes(rnd.getrandbits(8) | 1 for _ in range(6)) + player_path(rel).encode("utf-8") + b"\x00"
    put("System/Lirano/data.fastDB", db)

    print(f"Simulated player: {volume} ({len(songs) + len(loose)} songs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: real-looking saved files,
configuration files, command lines with include files, and calculator replies."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def entry(name, type_id, data, padded=False):
    n = name.encode()
    field = n.ljust(8, b" ") if padded else n
    h = 4 + len(field) if padded else len(n) + 4
    return struct.pack("<HHBB", h, len(data), type_id, len(n)) + field + struct.pack("<H", len(data)) + data


def saved_file(entries, standard=True, comment=b"Kavik-TI : TI calculator saved file      ."):
    area = b"".join(entries)
    sig = b"**TI86**\x1a\x0a\x00" if standard else b"Kavik-86\x1a\x0c\x00"
    length = struct.pack("<H", len(area)) if standard else struct.pack("<I", len(area))
    return sig + comment[:42].ljust(42, b"\0") + length + area + struct.pack("<H", sum(area) & 0xFFFF)


REAL_PI2 = bytes.fromhex("0000FC628318530718 00".replace(" ", ""))
LIST = struct.pack("<H", 2) + REAL_PI2 + REAL_PI2
STRING = struct.pack("<H", 5) + b"HELLO"
PROGRAM = struct.pack("<H", 4) + b"\x3a\x45\x6e\x64"

vars_ = [("A", 0x00, REAL_PI2), ("L1", 0x04, LIST), ("Str1", 0x0C, STRING), ("PROG1", 0x12, PROGRAM)]
put("saved_file", "standard.86g", saved_file([entry(*v) for v in vars_]))
put("saved_file", "extended.86g", saved_file([entry(*v) for v in vars_], standard=False))
put("saved_file", "padded.86g", saved_file([entry(*v, padded=True) for v in vars_]))
put("saved_file", "empty.86g", saved_file([]))


def backup(parts):
    lens = [len(p) for p in parts]
    area = struct.pack("<HHBHHH", 9, lens[0], 0x1D, lens[1], lens[2], lens[3])
    for i, p in enumerate(parts):
        if i == 2 and not p:
            continue
        area += struct.pack("<H", len(p)) + p
    return saved_file([area])


put("saved_file", "backup.86b", backup([bytes(range(64)), REAL_PI2 + STRING, b"", b"\x00\x00\x00\x00\x01A\x0c\x0a\x00\x00\x04Str1"]))

put("ini_file", "basic.ini", b"[Kavik-TI]\r\nPort=LPT1\r\nCalculator=TI-86\r\n")
put("ini_file", "comments.ini", b"; settings\r\n\r\n[kavik-ti]\r\nPort = \"COM2\" ; cable\r\nCalculator=86\r\n\r\n[Host]\r\nLPT1=virtual\r\n\x1a")
put("ini_file", "lf.ini", b"[Other]\nX=1\n[Kavik-TI]\nport=detect\n")

put("command_line", "receive.bin", b"r out.86g =A =$10 =ALL @inc.txt\0second.86g\r\n=PROG1 ; note\r\n-a\r\n")
put("command_line", "nested.bin", b"x @inc.txt\0@inc.txt\r\n=5\r\n")
put("command_line", "screen.bin", b"s =X -s -g\0")


def packet(cmd, data=None, mid=0x86):
    if data is None:
        return bytes([mid, cmd, 0, 0])
    return bytes([mid, cmd]) + struct.pack("<H", len(data)) + data + struct.pack("<H", sum(data) & 0xFFFF)


def header12(name, type_id, size):
    return struct.pack("<HBB", size, type_id, len(name)) + name.encode().ljust(8, b" ")


directory = (packet(0x56) + packet(0x15, b"\x01\x34\x12") + packet(0x06, header12("A", 0, 10))
             + packet(0x06, header12("PROG1", 0x12, 6)) + packet(0x92))
receive = (packet(0x56) + packet(0x06, struct.pack("<HBB", 10, 0, 1) + b"A") + packet(0x56)
           + packet(0x15, REAL_PI2))
screen = packet(0x56) + packet(0x15, bytes(range(256)) * 4)
put("packet", "session.bin", directory + receive + screen)
put("packet", "empty_dir.bin", packet(0x56) + packet(0x15, b"\x00\xff\xff") + packet(0x92))

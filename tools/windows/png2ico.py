#!/usr/bin/env python3
"""Wraps a PNG picture into a Windows .ico file (one PNG-compressed image,
which Windows reads since Vista): png2ico.py in.png out.ico"""
import struct
import sys

png = open(sys.argv[1], 'rb').read()
if png[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('png2ico: not a PNG file: ' + sys.argv[1])
width, height = struct.unpack('>II', png[16:24])
entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
open(sys.argv[2], 'wb').write(struct.pack('<HHH', 0, 1, 1) + entry + png)

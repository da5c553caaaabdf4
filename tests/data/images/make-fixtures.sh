#!/usr/bin/env bash
# Makes the image fixtures of tests/image: small pictures in every format the transcoder reads and
# writes, a captcha-sized GIF, pictures with transparent parts, and broken files (cut short,
# damaged, claiming a huge or an empty picture). Needs ImageMagick's convert and python3.
# The outputs are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"

im() { convert "$@"; }

# A 23 x 17 picture with a gradient and a shape: odd sides, so row padding matters, and more
# colours than a tiny palette.
im -size 23x17 gradient:'#d03020-#2040c0' -fill '#f0e040' -draw 'circle 11,8 11,3' -depth 8 \
  -strip png24:sample.png
im sample.png -strip -type TrueColor bmp3:sample.bmp
im sample.png -strip -colors 16 -compress RLE bmp3:sample-rle.bmp
im sample.png -strip sample.gif
im sample.png -strip -quality 90 sample.jpg
im sample.png -strip -quality 90 -interlace Plane sample-progressive.jpg
im sample.png -strip -type TrueColor -compress none sample.tif
im sample.png -strip -colors 8 png8:sample-indexed.png
im -size 23x17 pattern:checkerboard -strip -monochrome sample-mono.png
# The raw pixels, for the TIFF put together below.
im sample.png -depth 8 rgb:sample.rgb

# A captcha-like picture of 160 x 107: noise, lines and dots on a light ground.
im -size 160x107 xc:'#f4f4ec' -seed 42 +noise Random -blur 0x6 -normalize -fill '#f4f4ec' \
  -colorize 70% \
  -stroke '#203080' -strokewidth 3 -draw 'line 10,80 40,20' -draw 'line 40,20 60,85' \
  -stroke '#802020' -draw 'arc 70,25 110,85 0,300' \
  -stroke '#206020' -draw 'line 120,20 150,20' -draw 'line 135,20 135,85' \
  -stroke '#505050' -strokewidth 1 -draw 'line 0,60 160,40' -draw 'line 0,30 160,70' \
  -colors 32 -strip captcha.gif

# Transparent parts: a GIF with a transparent index, and a PNG with an alpha channel.
im -size 12x10 xc:none -fill '#c02020' -draw 'rectangle 0,0 5,9' -fill '#2020c0' \
  -draw 'rectangle 6,0 8,4' -strip transparent.gif
im -size 12x10 xc:none -fill '#20a020' -draw 'rectangle 3,2 8,7' -strip png32:transparent.png

# An icon, a format the transcoder reads; and the captcha in formats it refuses though a desktop
# has Qt plugins for them (captcha.svg is written by hand).
im sample.png -strip sample.ico
im captcha.gif -strip captcha.webp
im captcha.gif -strip -type TrueColor -compress None captcha.tga

python3 - <<'PY'
import struct

def read(name):
    with open(name, 'rb') as f:
        return bytearray(f.read())

def write(name, data):
    with open(name, 'wb') as f:
        f.write(bytes(data))

# A TIFF with its directory before the pixels (ImageMagick puts it after them), so that a file
# cut short keeps its directory and loses pixels only.
rgb = read('sample.rgb')
width, height = 23, 17
entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, 'bits'), (259, 3, 1, 1),
           (262, 3, 1, 2), (273, 4, 1, 'strip'), (277, 3, 1, 3), (278, 3, 1, height),
           (279, 4, 1, len(rgb)), (284, 3, 1, 1)]
bits_at = 8 + 2 + 12 * len(entries) + 4
strip_at = bits_at + 6
tif = b'II*\x00' + struct.pack('<IH', 8, len(entries))
for tag, kind, count, value in entries:
    value = {'bits': bits_at, 'strip': strip_at}.get(value, value)
    if kind == 3 and count == 1:
        tif += struct.pack('<HHIHH', tag, kind, count, value, 0)
    else:
        tif += struct.pack('<HHII', tag, kind, count, value)
tif += struct.pack('<I', 0) + struct.pack('<HHH', 8, 8, 8) + rgb
write('sample-dirfirst.tif', tif)

# The TGA footer of version 2.0, without which Qt's TGA plugin reads no file.
write('captcha.tga', read('captcha.tga') + b'\x00' * 8 + b'TRUEVISION-XFILE.\x00')

# A whole JPEG with data of a phone's own after it, which holds a start-of-scan marker and no
# end-of-image marker.
write('trailing-data.jpg', read('sample.jpg') + b'\x00\x00\x00\x18PHONE-TRAILER\xff\xda\x00\x08'
      + bytes(range(0x20, 0x40)))

# Cut short: half of each file, and each file without its last 16 bytes.
for name in ('sample.bmp', 'sample-rle.bmp', 'sample.gif', 'sample.jpg', 'sample.png',
             'sample.tif', 'sample-dirfirst.tif'):
    data = read(name)
    if name != 'sample-dirfirst.tif':
        write(name.replace('sample', 'cut-half'), data[: len(data) // 2])
    if name != 'sample.tif':  # what follows its pixels is not needed to show them
        write(name.replace('sample', 'cut-end').replace('-dirfirst', ''), data[:-16])
progressive = read('sample-progressive.jpg')
write('cut-half-progressive.jpg', progressive[: len(progressive) // 2])

# An RLE BMP of 4 x 2 that ends its top row early: its last two pixels are skipped and take
# colour 0 (white); the others are colour 1 (red).
rle = bytes([4, 1, 0, 0,  2, 1, 0, 0,  0, 1])
palette = bytes([255, 255, 255, 0,  0, 0, 255, 0])
offset = 14 + 40 + len(palette)
write('rle-skips.bmp', b'BM' + struct.pack('<IHHI', offset + len(rle), 0, 0, offset)
      + struct.pack('<IiiHHIIiiII', 40, 4, 2, 1, 8, 1, len(rle), 2835, 2835, 2, 0)
      + palette + rle)

# Damaged so that a decoder can tell.
bmp = read('sample.bmp')
bmp[28:30] = struct.pack('<H', 7)            # 7 bits per pixel
write('damaged.bmp', bmp)

gif = read('sample.gif')
table = 3 * (2 << (gif[10] & 7)) if gif[10] & 0x80 else 0
at = 13 + table
while gif[at] == 0x21:                       # skip extensions to the image descriptor
    at += 2
    while gif[at]:
        at += gif[at] + 1
    at += 1
assert gif[at] == 0x2C
local = gif[at + 9]
at += 10 + (3 * (2 << (local & 7)) if local & 0x80 else 0)
gif[at] = 12                                 # LZW code size beyond 8 bits
write('damaged.gif', gif)

jpg = read('sample.jpg')
dht = jpg.index(b'\xff\xc4')
jpg[dht + 4: dht + 21] = b'\xff' * 17        # Huffman table with impossible code counts
write('damaged.jpg', jpg)

png = read('sample.png')
png[16:20] = struct.pack('>I', 999)          # IHDR width changed, so its CRC no longer fits
write('damaged.png', png)

tif = read('sample.tif')
tif[4:8] = struct.pack('<I', len(tif) + 4096)  # first directory beyond the end of the file
write('damaged.tif', tif)

# A GIF that claims a 10000 x 10000 picture around a 1 x 1 frame.
def gif_file(width, height, frame_width, frame_height):
    data = b'GIF89a' + struct.pack('<HHBBB', width, height, 0x80, 0, 0)
    data += b'\x00\x00\x00\xff\xff\xff'
    data += b',' + struct.pack('<HHHHB', 0, 0, frame_width, frame_height, 0)
    data += b'\x02\x02\x44\x01\x00;'
    return data

write('huge.gif', gif_file(10000, 10000, 1, 1))

# Pictures of 0 x 0 pixels.
write('empty.gif', gif_file(0, 0, 0, 0))
write('empty.bmp', b'BM' + struct.pack('<IHHI', 54, 0, 0, 54)
      + struct.pack('<IiiHHIIiiII', 40, 0, 0, 1, 24, 0, 0, 2835, 2835, 0, 0))
PY
rm sample.rgb

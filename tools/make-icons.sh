#!/bin/sh
# Renders every application icon from the one drawing icons/icon.svg:
#   icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 px), icons/icon.icns, icons/icon.ico
# Needs rsvg-convert (librsvg2-bin), png2icns (icnsutils) and python3. Run it again after
# changing the drawing and commit its outputs; the build reads icons/32x32.png.
set -eu
icons="$(cd "$(dirname "$0")/../icons" && pwd)"
svg="$icons/icon.svg"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

render() {  # size output
    rsvg-convert --format=png --width="$1" --height="$1" "$svg" --output="$2"
}

for size in 16 24 32 48 64 128 256 512; do
    render "$size" "$tmp/$size.png"
done

cp "$tmp/32.png" "$icons/32x32.png"
cp "$tmp/128.png" "$icons/128x128.png"
cp "$tmp/256.png" "$icons/128x128@2x.png"

# png2icns picks the icon type from each image's size.
png2icns "$tmp/icon.icns" "$tmp/16.png" "$tmp/32.png" "$tmp/128.png" "$tmp/256.png" \
    "$tmp/512.png" >/dev/null
cp "$tmp/icon.icns" "$icons/icon.icns"

# The ICO container holds the PNG images as they are (allowed since Windows Vista).
python3 - "$icons/icon.ico" "$tmp" 16 24 32 48 64 128 256 <<'EOF'
import struct
import sys

out, folder, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = []
for size in sizes:
    with open(f"{folder}/{size}.png", "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"make-icons: {size}.png is not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if (width, height) != (size, size):
        sys.exit(f"make-icons: {size}.png is {width}x{height}")
    images.append((size, data))

header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries, blobs = b"", b""
for size, data in images:
    side = 0 if size == 256 else size  # 0 stands for 256 in the one-byte fields
    entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
    blobs += data
    offset += len(data)
with open(out, "wb") as f:
    f.write(header + entries + blobs)
EOF

echo "make-icons: wrote 32x32.png 128x128.png 128x128@2x.png icon.icns icon.ico in $icons"

#!/usr/bin/env bash
# Renders the application mark (icons/quorvel.svg) into the icon set: the
# local page's frontend/icon.png, the bundle icons in icons/ and the hicolor
# sizes that get installed. Needs rsvg-convert (librsvg2-bin), png2icns
# (icnsutils) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."

svg=icons/quorvel.svg
out=icons
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() {  # render <size> <file>
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png "$svg" -o "$2"
}

# The hicolor sizes: icons/hicolor/<n>x<n>/<id>.png is installed as
# share/icons/hicolor/<n>x<n>/apps/<id>.png (the scalable one is the SVG).
name=nl.quorvel.desktop
rm -rf "$out/hicolor"
for size in 16 24 32 48 64 128 256 512; do
  mkdir -p "$out/hicolor/${size}x${size}"
  render "$size" "$out/hicolor/${size}x${size}/$name.png"
done

render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"
render 256 frontend/icon.png

# macOS bundle icon: png2icns picks the icon type from each PNG's size.
for size in 16 32 128 256 512; do
  render "$size" "$tmp/icon_$size.png"
done
png2icns "$out/icon.icns" "$tmp"/icon_{16,32,128,256,512}.png >/dev/null

# Windows icon with the usual sizes; the 256 one is stored as PNG.
for size in 16 24 32 48 64 256; do
  render "$size" "$tmp/ico_$size.png"
done
convert "$tmp"/ico_{16,24,32,48,64,256}.png "$out/icon.ico"

#!/usr/bin/env bash
# Writes a desktop-like picture (binary PPM): a photo-like wallpaper, two
# windows with flat fills and text, and a panel. Usage: desktop-picture.sh OUT.ppm [WxH]
set -euo pipefail
out=${1:?output file}
size=${2:-1920x1080}
w=${size%x*}
h=${size#*x}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
lines() { for _ in $(seq "$2"); do printf '%s\n' "$1"; done; }
convert -size "$size" plasma:fractal -seed 7 -blur 0x2 -resize "${size}!" \
  -fill '#f0f0f0' -draw "rectangle $((w / 19)),$((h / 13)) $((w * 4 / 7)),$((h * 7 / 10))" \
  -fill '#3a6ea5' -draw "rectangle $((w / 19)),$((h / 13)) $((w * 4 / 7)),$((h / 13 + 30))" \
  -fill white -draw "rectangle $((w * 5 / 8)),$((h / 5)) $((w * 15 / 16)),$((h * 5 / 6))" \
  -fill '#202020' -draw "rectangle 0,$((h - 40)) $((w - 1)),$((h - 1))" \
  -font "$font" -pointsize 14 -fill black \
  -annotate +$((w / 19 + 20))+$((h / 13 + 60)) "$(lines 'The quick brown fox jumps over the lazy dog 0123456789' 30)" \
  -annotate +$((w * 5 / 8 + 20))+$((h / 5 + 30)) "$(lines '$ korvalet --full-screen shot.png' 40)" \
  -fill white -annotate +10+$((h - 15)) "Menu   Terminal   Files   12:34" \
  -depth 8 "ppm:$out"

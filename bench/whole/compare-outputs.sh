#!/usr/bin/env bash
# Byte-for-byte comparison of two builds of korvalet: a fixed set of input
# pictures converted into every format (and a full-screen and area capture
# of a fixed root picture on a private Xvfb screen) by both; prints each
# differing output and exits 1 if any differs.
# Usage: compare-outputs.sh OLD_KORVALET NEW_KORVALET
set -euo pipefail
old=${1:?old korvalet}
new=${2:?new korvalet}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/private-screen.sh"
in=$work/in
mkdir -p "$in" "$work/old" "$work/new"
"$here/desktop-picture.sh" "$in/desk.ppm" 1920x1080
"$here/desktop-picture.sh" "$in/small.ppm" 333x217
convert "$in/small.ppm" "$in/small.png"
convert "$in/small.ppm" -quality 90 "$in/small.jpg"
convert "$in/small.ppm" -colorspace gray -depth 8 "pgm:$in/small.pgm"
convert "$in/small.ppm" -type truecolor "bmp3:$in/small24.bmp"
convert "$in/small.ppm" -colors 200 -type palette "bmp3:$in/small8.bmp"
convert "$in/small.ppm" -monochrome "bmp3:$in/small1.bmp"
convert "$in/small.ppm" -colors 16 "$in/small.gif"

exts=(jpg jp2 mng png bmp emf wmf pcx tif gif pdf)
failed=0
run_both() { # name, arguments with OUT as the output
  local name=$1
  shift
  for side in old new; do
    local bin=$old
    [[ $side == new ]] && bin=$new
    local args=("${@//OUT/$work/$side/$name}")
    "$bin" "${args[@]}" >"$work/$side/$name.stdout" 2>"$work/$side/$name.stderr" ||
      echo "exit $?" >>"$work/$side/$name.stderr"
  done
  for part in "$name" "$name.stdout" "$name.stderr"; do
    local a=$work/old/$part b=$work/new/$part
    if [[ -e $a || -e $b ]]; then
      if ! cmp -s "$a" "$b" 2>/dev/null && ! diff -q <(sed "s#$work/old#W#g" "$a") \
        <(sed "s#$work/new#W#g" "$b") >/dev/null 2>&1; then
        echo "DIFFERS: $part"
        failed=1
      fi
    fi
  done
}
count=0
for input in "$in"/*; do
  base=$(basename "$input")
  for ext in "${exts[@]}"; do
    run_both "$base.$ext" --convert "$input" "OUT"
    count=$((count + 1))
  done
  run_both "$base.prog.jpg" --convert "$input" "OUT" --jpeg-progressive
  for pf in pf1bit pf4bit pf8bit pf16bit pf24bit pf32bit; do
    run_both "$base.$pf.bmp" --convert "$input" "OUT" --pixel-format "$pf"
    count=$((count + 1))
  done
  run_both "$base.pf1bit.tif" --convert "$input" "OUT" --pixel-format pf1bit
  run_both "$base.pf8bit.png" --convert "$input" "OUT" --pixel-format pf8bit
  count=$((count + 4))
done
# Every pixel format into every writer that stores it, from one input of
# each kind the readers have (a PPM, a PGM, a palette BMP).
for input in "$in/small.ppm" "$in/small.pgm" "$in/small8.bmp"; do
  base=$(basename "$input")
  for pf in pf1bit pf4bit pf8bit pf15bit pf16bit pf24bit pf32bit device; do
    for ext in jpg png mng pcx tif gif pdf wmf; do
      [[ $pf == pf32bit && ($ext == png || $ext == mng) ]] && continue
      run_both "$base.$pf.$ext" --convert "$input" "OUT" --pixel-format "$pf"
      count=$((count + 1))
    done
    run_both "$base.$pf.prog.jpg" --convert "$input" "OUT" --pixel-format "$pf" --jpeg-progressive
    count=$((count + 1))
  done
done
# Every GIF reduction and dither, from a PPM, a PGM and a picture of few
# colours (which the reduction "none" keeps).
for input in "$in/small.ppm" "$in/small.pgm" "$in/small.gif"; do
  base=$(basename "$input")
  for reduction in none system20 halftone gray4 monochrome gray256 web216 quantize quantize-system; do
    run_both "$base.$reduction.gif" --convert "$input" "OUT" --gif-reduction "$reduction"
    count=$((count + 1))
  done
  for dither in nearest floyd-steinberg stucki sierra jajuni stevenson-arce burkes none; do
    run_both "$base.$dither.gif" --convert "$input" "OUT" --gif-reduction quantize --gif-dither "$dither"
    count=$((count + 1))
  done
done
# A name without extension, written by the dialog's entry.
run_both "small.entry.tif" --convert "$in/small.ppm" "OUT" --filter-index 1
count=$((count + 1))
# Damaged input: a cut PPM and a cut BMP give the same message.
head -c 100000 "$in/desk.ppm" >"$in/cut.ppm"
head -c 30000 "$in/small24.bmp" >"$in/cut.bmp"
run_both cut-ppm.bmp --convert "$in/cut.ppm" OUT
run_both cut-bmp.bmp --convert "$in/cut.bmp" OUT

# Captures of a fixed root picture.
show_on_private_screen "$in/desk.ppm"
for ext in "${exts[@]}" mng; do
  run_both "full.$ext" --full-screen OUT
  run_both "area.$ext" --area 480,270,960,540 OUT
  count=$((count + 2))
done
run_both "full.prog.jpg" --full-screen OUT --jpeg-progressive
run_both "area.quantize.gif" --area 480,270,960,540 OUT --gif-reduction quantize
run_both "area.none.gif" --area 0,0,4,4 OUT --gif-reduction none
for pf in pf1bit pf8bit pf16bit device; do
  run_both "area.$pf.png" --area 480,270,960,540 OUT --pixel-format "$pf"
  count=$((count + 1))
done
count=$((count + 3))
# A screen of 8 bits: its captures are indices into the screen's colours,
# which the TIFF writer keeps as a palette and the others widen.
stop_private_screen
show_on_private_screen "$in/desk.ppm" 8
for ext in "${exts[@]}"; do
  run_both "area8.$ext" --area 480,270,960,540 OUT
  count=$((count + 1))
done
for pf in pf1bit pf8bit device; do
  run_both "area8.$pf.tif" --area 480,270,960,540 OUT --pixel-format "$pf"
  run_both "area8.$pf.gif" --area 480,270,960,540 OUT --pixel-format "$pf"
  count=$((count + 2))
done
echo "$count outputs compared (full-screen PNG: $(stat -c %s "$work/new/full.png") bytes)"
[[ $failed == 0 ]] && echo "all identical"
exit $failed

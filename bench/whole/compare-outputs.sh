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
# Damaged input: a cut PPM and a cut BMP give the same message.
head -c 100000 "$in/desk.ppm" >"$in/cut.ppm"
head -c 30000 "$in/small24.bmp" >"$in/cut.bmp"
run_both cut-ppm.bmp --convert "$in/cut.ppm" OUT
run_both cut-bmp.bmp --convert "$in/cut.bmp" OUT

# Captures of a fixed root picture.
show_on_private_screen "$in/desk.ppm"
for ext in png bmp tif jpg; do
  run_both "full.$ext" --full-screen OUT
  run_both "area.$ext" --area 480,270,960,540 OUT
  count=$((count + 2))
done
echo "$count outputs compared (full-screen PNG: $(stat -c %s "$work/new/full.png") bytes)"
[[ $failed == 0 ]] && echo "all identical"
exit $failed

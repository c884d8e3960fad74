#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time -v) of
# `korvalet --convert IN OUT.EXT` for every writer, as a multiple of the
# picture's size in the pixel format that writer stores; and the same for
# what the save adds to the process at rest (the peak of
# `korvalet --list-formats`: the program and its libraries, some 5 MB, which
# alone is more than a small bilevel picture).
# Usage: memory.sh KORVALET IN BITS_OF_INPUT(24|1) [EXT...]
set -euo pipefail
korvalet=${1:?korvalet}
input=${2:?input picture}
inbits=${3:?24 or 1}
shift 3
exts=("$@")
[[ ${#exts[@]} -gt 0 ]] || exts=(bmp png jpg pcx tif pdf gif mng)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$(identify -format "%w %h" "$input" 2>/dev/null || true)
read -r w h <<<"$size"
# Bits per pixel each writer stores: GIF indices; JPEG grey for a bilevel
# input; TIFF keeps one bit; the others store 24-bit colour.
stored_bits() {
  case "$1:$inbits" in
  gif:*) echo 8 ;;
  jpg:1) echo 8 ;;
  tif:1) echo 1 ;;
  *) echo 24 ;;
  esac
}
/usr/bin/time -v -o "$work/time" "$korvalet" --list-formats >/dev/null
rest=$(awk '/Maximum resident/ {print $NF}' "$work/time")
printf 'at rest (--list-formats): %.1f MB\n' "$(echo "$rest / 1024" | bc -l)"
printf '%-6s %10s %10s %8s %12s %8s\n' ext peak_MB picture_MB ratio above_rest_x seconds
for ext in "${exts[@]}"; do
  bits=$(stored_bits "$ext")
  picture=$(echo "scale=1; $w * $h * $bits / 8 / 1048576" | bc)
  /usr/bin/time -v -o "$work/time" "$korvalet" --convert "$input" "$work/out.$ext" >/dev/null
  peak=$(awk '/Maximum resident/ {print $NF}' "$work/time")
  secs=$(awk -F': ' '/Elapsed \(wall/ {print $2}' "$work/time")
  printf '%-6s %10.1f %10s %8.2f %12.2f %8s\n' "$ext" "$(echo "$peak / 1024" | bc -l)" "$picture" \
    "$(echo "$peak * 1024 / ($w * $h * $bits / 8)" | bc -l)" \
    "$(echo "($peak - $rest) * 1024 / ($w * $h * $bits / 8)" | bc -l)" "$secs"
done

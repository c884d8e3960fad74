#!/usr/bin/env bash
# Bytes per page and time of the document writer beside the usual tools, on
# 300 dpi pages from SANE's test backend in each mode:
#   colour and grey: our PDF (JPEG at quality 85) against img2pdf of cjpeg's
#     JPEG at quality 85 (libjpeg's own bytes, wrapped without recoding);
#   line art: our PDF (Group 4) against tiff2pdf of a `tiffcp -c g4` TIFF, and
#     our TIFF against that TIFF.
# Then ten colour pages: our writer's time and peak memory against cjpeg and
# img2pdf over the same pages.
# The test backend's scan area ends at 200 x 200 mm, so an "A4" request
# (-x 210 -y 297) gives 2362 x 2362 pixels; the script says what it got.
# Usage: compare-documents.sh [BUILD_DIR]   (default build-bench: cmake --preset bench)
set -euo pipefail
build=${1:-build-bench}
bench=$build/bench/documents/documents_bench
[[ -x $bench ]] || { echo "no $bench: configure with -DKV_BENCH=ON and build documents_bench" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

size() { stat -c %s "$1"; }
ratio() { echo "scale=3; $1 / $2" | bc; }

scan() { # picture, mode arguments..., output
  local picture=$1 out=${!#}
  local args=("${@:2:$#-2}")
  scanimage -d test "${args[@]}" --test-picture "$picture" --resolution 300 -x 210 -y 297 \
    --format=pnm >"$out" 2>/dev/null
}

printf '%-14s %-9s %11s %11s %7s  %s\n' picture mode ours reference ratio reference
for picture in "Color pattern" Grid; do
  for mode in colour grey lineart; do
    page=$work/page.pnm
    case $mode in
      colour) scan "$picture" --mode Color "$page" ;;
      grey) scan "$picture" --mode Gray "$page" ;;
      lineart) scan "$picture" --mode Gray --depth 1 "$page" ;;
    esac
    "$bench" --dpi 300 "$work/ours.pdf" "$page" >/dev/null
    if [[ $mode == lineart ]]; then
      ppm2tiff -R 300 "$page" "$work/plain.tif"
      tiffcp -c g4 "$work/plain.tif" "$work/g4.tif"
      tiff2pdf -o "$work/ref.pdf" "$work/g4.tif"
      "$bench" --dpi 300 "$work/ours.tif" "$page" >/dev/null
      printf '%-14s %-9s %11d %11d %7s  %s\n' "${picture// /-}" "$mode" "$(size "$work/ours.pdf")" \
        "$(size "$work/ref.pdf")" "$(ratio "$(size "$work/ours.pdf")" "$(size "$work/ref.pdf")")" \
        "tiff2pdf of tiffcp -c g4"
      printf '%-14s %-9s %11d %11d %7s  %s\n' "${picture// /-}" "$mode-tif" "$(size "$work/ours.tif")" \
        "$(size "$work/g4.tif")" "$(ratio "$(size "$work/ours.tif")" "$(size "$work/g4.tif")")" \
        "tiffcp -c g4"
    else
      cjpeg -quality 85 "$page" >"$work/ref.jpg"
      img2pdf -o "$work/ref.pdf" "$work/ref.jpg"
      printf '%-14s %-9s %11d %11d %7s  %s\n' "${picture// /-}" "$mode" "$(size "$work/ours.pdf")" \
        "$(size "$work/ref.pdf")" "$(ratio "$(size "$work/ours.pdf")" "$(size "$work/ref.pdf")")" \
        "img2pdf of cjpeg -quality 85"
    fi
  done
done
head -c 64 "$page" | sed -n 3p | sed 's/^/page size in pixels: /'

# Ten colour pages, as a feeder job gives them.
pages=()
for i in $(seq 1 10); do
  scan "Color pattern" --mode Color "$work/p$i.pnm"
  pages+=("$work/p$i.pnm")
done
raw=$(( $(size "$work/p1.pnm") / 1024 ))
ours=$( { /usr/bin/time -f '%e s, peak %M KiB' "$bench" --dpi 300 "$work/ten.pdf" "${pages[@]}" >/dev/null; } 2>&1 )
start=$(date +%s.%N)
for i in $(seq 1 10); do cjpeg -quality 85 "$work/p$i.pnm" >"$work/p$i.jpg"; done
img2pdf -o "$work/ten-ref.pdf" "$work"/p{1..10}.jpg
end=$(date +%s.%N)
echo "ten colour pages (one page raw: $raw KiB):"
echo "  ours: $ours, $(size "$work/ten.pdf") bytes"
echo "  cjpeg + img2pdf: $(echo "$end - $start" | bc) s, $(size "$work/ten-ref.pdf") bytes"

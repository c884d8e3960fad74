#!/usr/bin/env bash
# Bytes per page and time of the document writer beside the usual tools, on
# 300 dpi pages from SANE's test backend in each mode:
#   colour and grey: our PDF (JPEG at quality 85) against img2pdf of cjpeg's
#     JPEG at quality 85 (libjpeg's own bytes, wrapped without recoding);
#   line art: our PDF (Group 4) against tiff2pdf of a `tiffcp -c g4` TIFF, and
#     our TIFF against that TIFF.
# Then ten line-art pages of the backend's default picture, as a feeder job in
# line-art mode gives them: bytes per page of our PDF against tiff2pdf of the
# ten-page `tiffcp -c g4` TIFF, and of the Group 4 data alone (the strips of
# our TIFF against that TIFF's), which shows the framing apart from the coding.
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
strips() { # the sum of a TIFF's strip byte counts
  tiffinfo -s "$1" 2>/dev/null | awk '/^ +[0-9]+: \[/ { gsub(/[][,]/, " "); sum += $3 } END { print sum }'
}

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

# Ten line-art pages.
pages=()
for i in $(seq 1 10); do
  scanimage -d test --mode Gray --depth 1 --resolution 300 -x 210 -y 297 --format=pnm \
    >"$work/l$i.pbm" 2>/dev/null
  ppm2tiff -R 300 "$work/l$i.pbm" "$work/l$i.tif"
  pages+=("$work/l$i.pbm")
done
"$bench" --dpi 300 "$work/lines.pdf" "${pages[@]}" >/dev/null
"$bench" --dpi 300 "$work/lines.tif" "${pages[@]}" >/dev/null
tiffcp -c g4 "$work"/l{1..10}.tif "$work/lines-g4.tif"
tiff2pdf -o "$work/lines-ref.pdf" "$work/lines-g4.tif"
echo "ten line-art pages, bytes per page:"
printf '  %-22s %9d %9d %7s\n' "PDF (ours, tiff2pdf)" $(( $(size "$work/lines.pdf") / 10 )) \
  $(( $(size "$work/lines-ref.pdf") / 10 )) \
  "$(ratio "$(size "$work/lines.pdf")" "$(size "$work/lines-ref.pdf")")"
printf '  %-22s %9d %9d %7s\n' "G4 data (ours, tiffcp)" $(( $(strips "$work/lines.tif") / 10 )) \
  $(( $(strips "$work/lines-g4.tif") / 10 )) \
  "$(ratio "$(strips "$work/lines.tif")" "$(strips "$work/lines-g4.tif")")"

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

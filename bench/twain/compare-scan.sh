#!/usr/bin/env bash
# A document scan of the test backend's feeder (10 pages) in each mode:
# `korvalet --scan out.pdf --pages all` against the tools people use
# instead, in one run on the same pages:
#   grey, colour: scanimage --batch, libjpeg's cjpeg -quality 85, img2pdf
#   line art:     scanimage --batch, tiffcp -c g4, tiff2pdf
# Prints bytes per page, wall seconds of the whole job, and korvalet's peak
# resident memory against one page's raw size: the peak above that of the
# same job at 10 dpi (the program with the scanner manager, SANE and the
# toolkit libraries loaded, which no page size changes).
# The test backend's glass is 200 x 200 mm at most: the page is that square
# (an A4 page does not fit; 200 x 200 mm holds 65% of its pixels).
# Usage: compare-scan.sh KORVALET [DPI]
set -euo pipefail
korvalet=${1:?korvalet}
dpi=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/sane"
echo test >"$work/sane/dll.conf"
printf 'number_of_devices 1\n' >"$work/sane/test.conf"
export SANE_CONFIG_DIR=$work/sane
area=(-l 0 -t 0 -x 200 -y 200)
side=$(echo "200 / 25.4 * $dpi" | bc -l | xargs printf '%.0f')

seconds() { awk -F': ' '/Elapsed \(wall/ {split($2, t, ":"); print t[1] * 60 + t[2]}' "$1"; }

/usr/bin/time -v -o "$work/rest" "$korvalet" --scan "$work/rest.pdf" --pages all \
  --resolution 10 --area 0,0,200,200 --mode color >/dev/null
rest=$(awk '/Maximum resident/ {print $NF}' "$work/rest")
printf 'page %sx%s at %s dpi; the same job at 10 dpi peaks at %.1f MB\n' "$side" "$side" "$dpi" \
  "$(echo "$rest / 1024" | bc -l)"
printf '%-8s %12s %12s %7s %9s %9s %7s %9s %8s %10s\n' mode ours_B/page peer_B/page ratio \
  ours_s peer_s speed peak_MB page_MB above/page
for mode in lineart gray color; do
  case $mode in
  lineart) sane=(--mode Gray --depth 1) bits=1 ;;
  gray) sane=(--mode Gray --depth 8) bits=8 ;;
  color) sane=(--mode Color --depth 8) bits=24 ;;
  esac
  rm -rf "$work/peer" && mkdir "$work/peer"
  /usr/bin/time -v -o "$work/ours" "$korvalet" --scan "$work/ours.pdf" --pages all \
    --resolution "$dpi" --area 0,0,200,200 --mode "$mode" >/dev/null
  start=$(date +%s.%N)
  (
    cd "$work/peer"
    scanimage -d test:0 --source "Automatic Document Feeder" "${sane[@]}" --resolution "$dpi" \
      "${area[@]}" --format=pnm --batch=page-%02d.pnm >/dev/null 2>&1 || true
    if [[ $mode == lineart ]]; then
      for p in page-*.pnm; do convert "$p" -compress none "${p%.pnm}.tif"; done
      tiffcp -c g4 page-*.tif all.tif
      tiff2pdf -o peer.pdf all.tif
    else
      for p in page-*.pnm; do cjpeg -quality 85 "$p" >"${p%.pnm}.jpg"; done
      img2pdf -o peer.pdf page-*.jpg
    fi
  )
  end=$(date +%s.%N)
  pages=$(qpdf --show-npages "$work/ours.pdf")
  [[ $pages == "$(qpdf --show-npages "$work/peer/peer.pdf")" ]] || echo "page counts differ" >&2
  ours=$(($(stat -c %s "$work/ours.pdf") / pages))
  peer=$(($(stat -c %s "$work/peer/peer.pdf") / pages))
  ours_s=$(seconds "$work/ours")
  peer_s=$(echo "$end - $start" | bc -l)
  peak=$(awk '/Maximum resident/ {print $NF}' "$work/ours")
  page=$(echo "$side * ($side * $bits + 7) / 8" | bc)
  printf '%-8s %12d %12d %7.3f %9.2f %9.2f %7.2f %9.1f %8.1f %10.2f\n' "$mode" "$ours" "$peer" \
    "$(echo "$ours / $peer" | bc -l)" "$ours_s" "$peer_s" "$(echo "$peer_s / $ours_s" | bc -l)" \
    "$(echo "$peak / 1024" | bc -l)" "$(echo "$page / 1048576" | bc -l)" \
    "$(echo "($peak - $rest) * 1024 / $page" | bc -l)"
done
echo "ratio: our bytes / the peer's; speed: peer seconds / ours (above 1: we are faster);"
echo "above/page: korvalet's peak above the 10 dpi job's, in pages of raw size"

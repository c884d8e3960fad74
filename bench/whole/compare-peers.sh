#!/usr/bin/env bash
# Whole-process wall times of korvalet's command line side by side with the
# peers doing the same job, on a desktop-like 1920 x 1080 picture (and a
# private Xvfb screen showing it): start-up against `scrot --version`, the
# full-screen and quarter-screen captures against scrot, JPEG against cjpeg,
# BMP/PCX/TIFF against ImageMagick's convert. Medians of RUNS runs, taken
# alternately; the ratio of the medians, and the median of the ratios of
# runs taken one after the other, which holds when the machine's speed
# drifts during the call. Usage: compare-peers.sh KORVALET [RUNS]
set -euo pipefail
korvalet=${1:?korvalet}
runs=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/private-screen.sh"
"$here/desktop-picture.sh" "$work/shot.ppm"

show_on_private_screen "$work/shot.ppm"
# The capture must read the screen too, not only see the window listed.
for _ in $(seq 100); do
  "$korvalet" --area 960,540,1,1 "$work/probe.bmp" >/dev/null 2>&1 || true
  [[ $(stat -c %s "$work/probe.bmp" 2>/dev/null || echo 0) -gt 0 ]] && break
  sleep 0.1
done

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# Every run writes a new file, as a first save does: the outputs of the
# last run go first, untimed (a replaced file is also flushed to disk first).
fresh() { find "$work" -maxdepth 1 -type f \( -name 'k*' -o -name '[scmi].*' -o -name 'sa.*' \) -delete; }
# Runs A and B alternately; prints "A_ms B_ms ratio pair_ratio": the
# medians, their ratio, and the median of the pairs' ratios.
compare() {
  local a=$1 b=$2 i t0 t1 ta tb
  : >"$work/a" && : >"$work/b" && : >"$work/r"
  for i in $(seq "$runs"); do
    # Each command runs as the shell's own child, timed by the shell's clock
    # in microseconds: a shell in between, or a clock read by a child (date),
    # would add its start-up to every figure, ours and the peer's alike.
    fresh
    t0=${EPOCHREALTIME/./}; eval "$a" >/dev/null 2>&1; t1=${EPOCHREALTIME/./}; ta=$((t1 - t0))
    fresh
    t0=${EPOCHREALTIME/./}; eval "$b" >/dev/null 2>&1; t1=${EPOCHREALTIME/./}; tb=$((t1 - t0))
    echo "$ta" >>"$work/a" && echo "$tb" >>"$work/b"
    echo "$ta / $tb" | bc -l >>"$work/r"
  done
  local ma mb
  ma=$(median <"$work/a")
  mb=$(median <"$work/b")
  printf '%8.1f %8.1f %6.2f %6.2f' "$(echo "$ma / 1000" | bc -l)" "$(echo "$mb / 1000" | bc -l)" \
    "$(echo "$ma / $mb" | bc -l)" "$(median <"$work/r")"
}
row() { printf '%-44s %s   %s\n' "$1" "$(compare "$2" "$3")" "$4"; }

k=$korvalet
w=$work
printf '%-44s %8s %8s %6s %6s   %s\n' "job (ours vs peer)" "ours_ms" "peer_ms" "ratio" "pairs" "peer"
row "start-up: --list-formats" "$k --list-formats" "scrot --version" "scrot --version"
row "--full-screen shot.png" "$k --full-screen $w/k.png" "scrot -o $w/s.png" "scrot -o shot.png"
row "--area (quarter screen) shot.png" "$k --area 480,270,960,540 $w/ka.png" \
  "scrot -o -a 480,270,960,540 $w/sa.png" "scrot -a"
row "--full-screen shot.png vs import" "$k --full-screen $w/k.png" \
  "import -window root $w/i.png" "import -window root"
row "--convert shot.ppm shot.jpg" "$k --convert $w/shot.ppm $w/k.jpg" \
  "cjpeg -quality 90 -outfile $w/c.jpg $w/shot.ppm" "cjpeg -quality 90"
for ext in bmp pcx tif; do
  row "--convert shot.ppm shot.$ext" "$k --convert $w/shot.ppm $w/k.$ext" \
    "convert $w/shot.ppm $w/m.$ext" "convert shot.ppm shot.$ext"
done
$k --full-screen "$w/k.png" && scrot -o "$w/s.png"
$k --area 480,270,960,540 "$w/ka.png" && scrot -o -a 480,270,960,540 "$w/sa.png"
echo "PNG sizes: full screen ours $(stat -c %s "$w/k.png"), scrot $(stat -c %s "$w/s.png");" \
  "area ours $(stat -c %s "$w/ka.png"), scrot $(stat -c %s "$w/sa.png")"

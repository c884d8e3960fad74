#!/usr/bin/env bash
# Whole-process wall times and file sizes of a full-screen PNG capture in a
# Wayland session, side by side with grim: `korvalet --full-screen x.png`
# against `grim x.png`, once by the default road (the compositor's
# screencopy where offered) and once through the XDG desktop portal
# (KORVALET_WAYLAND_CAPTURE=portal; its wlroots back end itself runs grim),
# on a private headless sway at 1920 x 1080 showing a desktop-like picture.
# Medians of RUNS runs taken alternately; the ratio of the medians and the
# median of the pairs' ratios.
# Usage: compare-grim.sh KORVALET [RUNS]   (as root it runs as a user of its
# own, since sway refuses root)
set -euo pipefail
korvalet=$(readlink -f "${1:?korvalet}")
runs=${2:-11}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/wayland/sway-session.sh"
kv_session_require_tools bc convert
kv_session_enter "$(readlink -f "$0")" "$@"

"$here/../whole/desktop-picture.sh" "$work/desktop.ppm"
convert "$work/desktop.ppm" "PNG24:$work/desktop.png"
kv_session_start 1920 1080 "$work/desktop.png"
# The picture must be on the output before anything is timed.
shown() { grim -g "0,0 1920x1080" "$work/probe.png" && [[ -s $work/probe.png ]]; }
wait_for 20 shown
rm -f /tmp/out.png

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '%-44s %8s %8s %6s %6s %10s %10s\n' job ours_ms grim_ms ratio pairs ours_B grim_B
for road in auto portal; do
  : >"$work/a" && : >"$work/b" && : >"$work/r"
  for _ in $(seq "$runs"); do
    rm -f "$work/k.png" "$work/g.png" /tmp/out.png
    # Timed by the shell's own clock in microseconds, each command its child.
    t0=${EPOCHREALTIME/./}
    KORVALET_WAYLAND_CAPTURE=$road "$korvalet" --full-screen "$work/k.png" >/dev/null
    t1=${EPOCHREALTIME/./}
    ta=$((t1 - t0))
    t0=${EPOCHREALTIME/./}; grim "$work/g.png"; t1=${EPOCHREALTIME/./}
    tb=$((t1 - t0))
    echo "$ta" >>"$work/a" && echo "$tb" >>"$work/b"
    echo "$ta / $tb" | bc -l >>"$work/r"
  done
  ma=$(median <"$work/a")
  mb=$(median <"$work/b")
  printf '%-44s %8.1f %8.1f %6.2f %6.2f %10d %10d\n' \
    "--full-screen x.png (1920x1080, road $road)" \
    "$(echo "$ma / 1000" | bc -l)" "$(echo "$mb / 1000" | bc -l)" "$(echo "$ma / $mb" | bc -l)" \
    "$(median <"$work/r")" "$(stat -c %s "$work/k.png")" "$(stat -c %s "$work/g.png")"
done

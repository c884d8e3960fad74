#!/usr/bin/env bash
# Whole-process wall time of `korvalet --full-screen shot.png` against
# ImageMagick's `import -window root shot.png` on the same private 1920 × 1080
# Xvfb screen showing a photo-like picture. Usage: compare-import.sh BUILD_DIR [RUNS]
set -euo pipefail
build=${1:?build directory}
runs=${2:-10}
korvalet="$build/src/app/korvalet"
work=$(mktemp -d)
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
# A smooth picture with detail, as a desktop shows: gradients and noise.
convert -size 1920x1080 plasma:fractal -seed 7 "$work/root.png"
# display sets the root background and reports 1 even when it did.
display -window root "$work/root.png" || true

time_runs() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  echo "scale=1; ($end - $start) * 1000 / $runs" | bc
}
ours=$(time_runs "$korvalet" --full-screen "$work/ours.png")
theirs=$(time_runs import -window root "$work/theirs.png")
echo "korvalet --full-screen shot.png:  ${ours} ms per run"
echo "import -window root shot.png:     ${theirs} ms per run"
echo "ratio: $(echo "scale=2; $ours / $theirs" | bc)"

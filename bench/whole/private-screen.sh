# Sourced by the whole-process scripts (which set $work first): a private
# Xvfb screen showing a picture, and a cleanup that stops the server and the
# viewer and removes $work however the script ends.
xvfb= viewer=
# Each step may fail (a process already gone reports its signal on wait)
# without stopping the rest: the server must not outlive the script.
cleanup() {
  stop_private_screen
  rm -rf "$work"
}
trap cleanup EXIT

# Stops the screen and the viewer that show_on_private_screen started.
stop_private_screen() {
  if [[ -n $viewer ]]; then kill "$viewer" 2>/dev/null || true; wait "$viewer" 2>/dev/null || true; fi
  if [[ -n $xvfb ]]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
  viewer= xvfb=
}

# Starts a 1920x1080 screen of DEPTH bits (24 unless given), exports its
# DISPLAY and shows PICTURE on it; returns once the picture's window is up.
# Usage: show_on_private_screen PICTURE [DEPTH]
show_on_private_screen() {
  : >"$work/display"
  exec 5>"$work/display"
  Xvfb -displayfd 5 -screen 0 "1920x1080x${2:-24}" -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 300); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
  # A borderless window at the origin keeps showing the picture (no window
  # manager moves it); the root background would go with its client.
  display -borderwidth 0 -geometry +0+0 "$1" &
  viewer=$!
  for _ in $(seq 100); do
    [[ $(xwininfo -root -tree | grep -c 1920x1080) -gt 0 ]] && break
    sleep 0.1
  done
  sleep 1
}

#!/usr/bin/env bash
# The program in a real Wayland session: a headless sway shows a known
# picture as its background, the XDG desktop portal with its wlroots back end
# takes the screenshots, grim's capture of the same output is the oracle.
# The headless seat has no pointer: VIRTUAL_POINTER, a client of our own,
# gives it one for the area selection's drags.
# Usage: wayland-session-test.sh KORVALET FAKE_PORTAL VIRTUAL_POINTER
# As root (CI, scripts/test) it runs everything as an unprivileged user of
# its own, since sway refuses root. Exit 77 (skipped) only when a program it
# needs is missing. Everything it starts it stops by process id.
set -euo pipefail

program=$(readlink -f "$1")
fake_portal=$(readlink -f "$2")
virtual_pointer=$(readlink -f "$3")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sway-session.sh"
kv_session_require_tools wl-paste wl-copy wtype compare convert identify python3 cmp

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [[ ${4:-} != inner ]]; then
  # Without a display of any kind the program says so itself, with no
  # abort from Qt's platform plug-in (status 1, not 134).
  said=$(env -i PATH="$PATH" WAYLAND_DISPLAY=wayland-kv-none XDG_RUNTIME_DIR=/nonexistent \
    "$program" 2>&1) && status=0 || status=$?
  if [[ $status != 1 || $said != *WAYLAND_DISPLAY* ]]; then
    echo "FAIL: without a reachable display: status $status, said: $said"
    exit 1
  fi
  pass "no reachable display: status 1 and a message naming WAYLAND_DISPLAY"
fi
kv_session_enter "$(readlink -f "$0")" "$@"

# Both pictures decode (ImageMagick) to the same size and exactly the same
# pixels.
same_pixels() {
  [[ -s $1 && -s $2 ]] || return 1
  [[ $(identify -format '%wx%h' "$1") == $(identify -format '%wx%h' "$2") ]] || return 1
  local differing
  differing=$(compare -metric AE "$1" "$2" null: 2>&1) || true
  [[ $differing == 0 ]]
}

# A known picture: every pixel different from its neighbours, so a shift,
# a scale or a channel swap shows.
width=640 height=480
convert -size ${width}x${height} xc: -channel R -fx 'i/w' -channel G -fx 'j/h' \
  -channel B -fx '(i*7+j*13)%256/255' +channel -depth 8 "PNG24:$work/known.png"

kv_session_start $width $height "$work/known.png"

# The background shown: grim's picture of the output is the known one.
background_shown() { grim "$work/grim.png" && same_pixels "$work/grim.png" "$work/known.png"; }
if wait_for 20 background_shown; then
  pass "grim reads the known picture back from the compositor"
else
  # The oracle is grim's capture either way; say that the background differs.
  echo "note: grim's picture of the output differs from the known picture"
  grim "$work/grim.png"
fi

# ---- The command line: by default through the compositor's screencopy
# where offered (sway offers it), and through the portal when told so.
crop() { convert "$work/grim.png" -crop "$1" +repage "PNG24:$2"; }
run_capture() { # road, name, expected picture, arguments...
  local road=$1 name=$2 expected=$3 status=0
  shift 3
  rm -f /tmp/out.png
  KORVALET_WAYLAND_CAPTURE=$road "$program" "$@" >"$work/$name.out" 2>&1 || status=$?
  if [[ $status != 0 ]]; then
    fail "$road: $name: status $status: $(cat "$work/$name.out")"
  elif ! same_pixels "$work/$name.png" "$expected"; then
    fail "$road: $name: the picture differs from grim's"
  elif [[ -e /tmp/out.png ]]; then
    fail "$road: $name: the portal's file was left behind"
  else
    pass "$road: $name: exactly grim's pixels, no file left behind"
  fi
}
crop 100x50+10+20 "$work/expected-area.png"
crop 1x1+$((width - 1))+$((height - 1)) "$work/expected-corner.png"
for road in auto portal; do
  run_capture $road full "$work/grim.png" --full-screen "$work/full.png"
  run_capture $road area "$work/expected-area.png" --area 10,20,100,50 "$work/area.png"
  run_capture $road corner "$work/expected-corner.png" \
    --area $((width - 1)),$((height - 1)),1,1 "$work/corner.png"
  run_capture $road delayed "$work/grim.png" --delay 0.2 --full-screen "$work/delayed.png"
  for name in full area corner delayed; do
    mv "$work/$name.png" "$work/$road-$name.png" 2>/dev/null || true
  done
done
# The compositor's rows lent to the writer in place write the same bytes as
# the portal's picture, which goes through a bitmap.
same_bytes() { # names...
  local name
  for name in "$@"; do
    if cmp -s "$work/auto-$name.png" "$work/portal-$name.png"; then
      pass "$name: the same bytes from the compositor's rows as from the portal's picture"
    else
      fail "$name: the file written from the compositor's rows differs from the portal road's"
    fi
    rm -f "$work/auto-$name.png" "$work/portal-$name.png"
  done
}
same_bytes full area corner delayed

# Which road answered: without a session bus only the compositor's copy
# can, and the portal road then fails.
rm -f "$work/nobus.png"
status=0
DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$program" --full-screen "$work/nobus.png" \
  >"$work/nobus.out" 2>&1 || status=$?
if [[ $status == 0 ]] && same_pixels "$work/nobus.png" "$work/grim.png"; then
  pass "screencopy: the full screen without any portal, exactly grim's pixels"
else
  fail "screencopy: without a session bus: status $status: $(cat "$work/nobus.out")"
fi
rm -f "$work/nobus.png"
status=0
KORVALET_WAYLAND_CAPTURE=portal DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
  "$program" --full-screen "$work/nobus.png" >"$work/nobus.out" 2>&1 || status=$?
if [[ $status == 1 && ! -e $work/nobus.png ]]; then
  pass "portal road told: without a session bus it fails and writes nothing"
else
  fail "portal road told: without a session bus: status $status: $(cat "$work/nobus.out")"
fi

# --window and --pointer: the desktop gives neither; the error names the
# session type, and nothing is written.
for mode in "--window" "--pointer --full-screen"; do
  status=0
  # shellcheck disable=SC2086 # the mode's words are separate arguments
  "$program" $mode "$work/mode.png" >"$work/mode.out" 2>&1 || status=$?
  if [[ $status == 1 && ! -e $work/mode.png ]] && grep -q "Wayland session" "$work/mode.out"; then
    pass "$mode: status 1, nothing written, names the Wayland session"
  else
    fail "$mode: status $status: $(cat "$work/mode.out")"
  fi
done

status=0
"$program" --area 600,400,100,100 "$work/outside.png" >"$work/outside.out" 2>&1 || status=$?
if [[ $status == 2 && ! -e $work/outside.png ]] && grep -q "outside the screen (${width}x${height})" "$work/outside.out"; then
  pass "an area past the output is refused with the screen's size"
else
  fail "area outside: status $status: $(cat "$work/outside.out")"
fi

# --clipboard: served by wl-copy after the command has ended.
clipboard_holds() { # expected picture
  wl-paste --type image/png >"$work/pasted.png" && same_pixels "$work/pasted.png" "$1"
}
status=0
"$program" --area 10,20,100,50 --clipboard >"$work/clipboard.out" 2>&1 || status=$?
if [[ $status != 0 ]]; then
  fail "clipboard: status $status: $(cat "$work/clipboard.out")"
elif wait_for 10 clipboard_holds "$work/expected-area.png"; then
  pass "--clipboard: wl-paste reads the area's pixels after the command ended"
else
  fail "--clipboard: wl-paste does not give the area's picture"
fi
wl-copy --clear

# ---- A portal that says no (the portal road told): the error, and no file.
for case in "1 cancelled" "2 refused"; do
  read -r code word <<<"$case"
  status=0
  dbus-run-session -- bash -c '
    "$1" "$2" & portal=$!
    deadline=$((SECONDS + 20))
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null |
        grep -q "boolean true"; do
      ((SECONDS < deadline)) || { kill $portal; exit 3; }
      sleep 0.05
    done
    status=0
    KORVALET_WAYLAND_CAPTURE=portal "$3" --full-screen "$4" || status=$?
    kill $portal; wait $portal 2>/dev/null
    exit $status' _ "$fake_portal" "$code" "$program" "$work/refused-$code.png" \
    >"$work/refused-$code.out" 2>&1 || status=$?
  said=$(cat "$work/refused-$code.out")
  if [[ $status == 1 && ! -e $work/refused-$code.png && $said == *"$word"* &&
        $said == *"Wayland session"* && $said == *"Allow Korvalet to take screenshots"* ]]; then
    pass "a portal answering $code ($word): status 1, nothing written, says why and how to allow it"
  else
    fail "portal answering $code: status $status, said: $said"
  fi
done

# ---- The window program as a native Wayland client.
# sway's window tree, read with Python's JSON parser: the focused window's
# title, the full-screen windows as "OUTPUT TITLE" lines, and the client
# origin of the window of a given title.
tree_query() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node, output=None):
    if node.get("type") == "output":
        output = node.get("name")
    yield node, output
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child, output)
want = sys.argv[1]
for node, output in walk(json.load(sys.stdin)):
    if want == "focused" and node.get("focused"):
        print(node.get("name"))
    elif want == "fullscreen" and node.get("fullscreen_mode") and node.get("type") != "workspace":
        print(output, node.get("name"))
    elif want != "focused" and node.get("name") == want and node.get("type") in ("con", "floating_con"):
        print(node["rect"]["x"] + node["window_rect"]["x"], node["rect"]["y"] + node["window_rect"]["y"])
' "$1" | sort
}
window_focused() { [[ $(tree_query focused) == "$1" ]]; }
# The windows of this title full screen, one on each of these outputs and
# nowhere else.
fullscreen_on() { # title, outputs...
  local title=$1 output expected=""
  shift
  for output in "$@"; do expected+="$output $title"$'\n'; done
  [[ $(tree_query fullscreen) == "${expected%$'\n'}" ]]
}
# What the output shows in a rectangle differs from an earlier grim picture.
region_changed() { # geometry "x,y wxh", earlier picture
  grim -g "$1" "$work/region-now.png" && ! same_pixels "$work/region-now.png" "$2"
}
# The seat has a keyboard only while a virtual one exists: this one stays
# for the window's life, so that the window has its keyboard before the
# keys of the short-lived ones below arrive.
wtype -s 3600000 "" &
kv_session_pids+=($!)
QT_QPA_PLATFORM=wayland "$program" >"$work/window.log" 2>&1 &
window=$!
kv_session_pids+=($window)
if ! wait_for 30 window_focused "Korvalet 1.38"; then
  fail "window: the main window did not appear: $(cat "$work/window.log")"
else
  read -r wx wy < <(tree_query "Korvalet 1.38")
  # The headless seat has no pointer: the keyboard drives the window.
  # Snapshot (8, 16, 73 x 22) holds the focus first; Space opens its menu
  # below it, whose second item is Full screen. Keys go to the menu once it
  # is shown.
  menu_area="$wx,$((wy + 38)) 120x40"
  grim -g "$menu_area" "$work/region-before.png"
  wtype -k space
  if ! wait_for 15 region_changed "$menu_area" "$work/region-before.png"; then
    fail "window: Snapshot's menu did not open"
  else
    wtype -k Down -k Down -k Return
    if ! wait_for 30 window_focused "Information"; then
      fail "window: no save-or-copy question after Snapshot > Full screen: $(cat "$work/window.log")"
    else
      # "No": the picture goes to the clipboard.
      wtype -M alt -k n -m alt
      if wait_for 15 clipboard_holds "$work/grim.png"; then
        pass "window: Snapshot > Full screen > No puts exactly grim's picture on the clipboard"
      else
        fail "window: the clipboard does not hold the full-screen picture"
      fi
      # The picture stays once the window has gone.
      swaymsg -q '[title="Korvalet 1.38"] kill'
      if wait_for 15 bash -c "! kill -0 $window"; then
        # The keeper the ending window started takes the clipboard over.
        if wait_for 15 clipboard_holds "$work/grim.png"; then
          pass "window: the copied picture outlives the window"
        else
          fail "window: the clipboard lost the picture when the window ended: $(cat "$work/window.log")"
        fi
      else
        fail "window: the window did not end when closed"
      fi
      wl-copy --clear
    fi
  fi
fi

# The area selection: the frozen picture full screen, pixel for pixel, and
# Escape leaves it for the window.
QT_QPA_PLATFORM=wayland "$program" --select-area >"$work/select.log" 2>&1 &
selecting=$!
kv_session_pids+=($selecting)
overlay_shows_picture() { grim "$work/overlay.png" && same_pixels "$work/overlay.png" "$work/grim.png"; }
if ! wait_for 30 window_focused "Korvalet area selection"; then
  fail "overlay: the area selection did not appear: $(cat "$work/select.log")"
elif ! wait_for 15 fullscreen_on "Korvalet area selection" HEADLESS-1; then
  fail "overlay: the area selection is not full screen"
elif ! wait_for 15 overlay_shows_picture; then
  fail "overlay: the output does not show exactly the frozen picture"
else
  pass "overlay: full screen on the output, showing exactly the frozen picture"
  wtype -k Escape
  if wait_for 30 window_focused "Korvalet 1.38"; then
    pass "overlay: Escape leaves it, and the window appears"
  else
    fail "overlay: Escape did not bring the window: $(cat "$work/select.log")"
  fi
fi
swaymsg -q '[title="Korvalet area selection"] kill' 2>/dev/null || true
wait_for 15 window_focused "Korvalet 1.38" && swaymsg -q '[title="Korvalet 1.38"] kill'
wait_for 15 bash -c "! kill -0 $selecting" || fail "overlay: the window did not end when closed"

# ---- The area selection under a pointer. The headless seat has none: a
# virtual one of our own is made when needed, and driven step by step, each
# step answered once the compositor has handled it. Its image shows in the
# outputs' pixels, so it rests in the layout's bottom-right corner, where
# the checks compare nothing, whenever a picture is taken.
start_pointer() {
  coproc pointer_steps { exec "$virtual_pointer"; }
  kv_session_pids+=("$pointer_steps_PID")
  local ready=
  read -r -t 10 -u "${pointer_steps[0]}" ready || true
  [[ $ready == ready ]]
}
pointer() { # steps...
  local step answer
  for step in "$@"; do
    echo "$step" >&"${pointer_steps[1]}" || return 1
    read -r -t 10 -u "${pointer_steps[0]}" answer || return 1
    [[ $answer == ok ]] || { echo "pointer: $step: $answer"; return 1; }
  done
}

# The outputs show the frozen picture's pixels in a rectangle.
shows_picture_in() { # x y w h
  grim -g "$1,$2 ${3}x$4" "$work/shown-now.png" && crop "${3}x$4+$1+$2" "$work/shown-then.png" &&
    same_pixels "$work/shown-now.png" "$work/shown-then.png"
}
# The dotted frame's edge along a row: a third of its pixels or more are
# not the frozen picture's (every other one is inverted).
frame_on_row() { # x y w
  local differing
  grim -g "$1,$2 ${3}x1" "$work/row-now.png" && crop "${3}x1+$1+$2" "$work/row-then.png" ||
    return 1
  differing=$(compare -metric AE "$work/row-now.png" "$work/row-then.png" null: 2>&1) || true
  [[ $differing =~ ^[0-9]+$ ]] && ((differing * 3 >= $3))
}

# The overlay's crosshair cursor at a point: the compositor shows the cursor
# a client sets once the pointer is over its window, and only the
# crosshair (unlike the desktop's arrow) reaches left of its hot spot. Before
# that, a press would go to no window.
crosshair_at() { # x y
  local differing
  grim -g "$(($1 - 10)),$2 8x1" "$work/cursor-now.png" && crop "8x1+$(($1 - 10))+$2" "$work/cursor-then.png" ||
    return 1
  differing=$(compare -metric AE "$work/cursor-now.png" "$work/cursor-then.png" null: 2>&1) || true
  [[ $differing =~ ^[0-9]+$ ]] && ((differing >= 4))
}

# Ends the selection's program: its overlay if still up, then the window.
end_selection() { # pid
  swaymsg -q '[title="Korvalet area selection"] kill' 2>/dev/null || true
  wait_for 15 window_focused "Korvalet 1.38" && swaymsg -q '[title="Korvalet 1.38"] kill'
  wait_for 15 bash -c "! kill -0 $1" || fail "selection: the program did not end when closed"
}

# The window's area capture: the overlay full screen on every output, a
# drag from (x0, y0) to (x1, y1) of the layout (lx x ly), the dotted frame's
# top edge drawn on every output it crosses (split at x = split), "No" to
# the save question: the clipboard holds exactly that rectangle of grim's
# picture of the whole desktop.
area_drag() { # name x0 y0 x1 y1 "lx ly" split outputs...
  local name=$1 x0=$2 y0=$3 x1=$4 y1=$5 layout=$6 split=$7
  shift 7
  local left=$((x0 < x1 ? x0 : x1)) top=$((y0 < y1 ? y0 : y1))
  local w=$((x1 > x0 ? x1 - x0 : x0 - x1)) h=$((y1 > y0 ? y1 - y0 : y0 - y1))
  local right=$((left + w))
  crop "${w}x$h+$left+$top" "$work/expected-$name.png"
  frame_drawn() {
    if ((left < split && right > split)); then
      frame_on_row "$left" "$top" $((split - left)) && frame_on_row "$split" "$top" $((right - split))
    else
      frame_on_row "$left" "$top" "$w"
    fi
  }
  QT_QPA_PLATFORM=wayland "$program" --select-area >"$work/drag-$name.log" 2>&1 &
  local selecting=$!
  kv_session_pids+=("$selecting")
  if ! wait_for 30 fullscreen_on "Korvalet area selection" "$@"; then
    fail "drag $name: the area selection is not full screen on $*: $(cat "$work/drag-$name.log")"
  elif ! pointer "move $x0 $y0 $layout" || ! wait_for 15 crosshair_at "$x0" "$y0"; then
    fail "drag $name: the overlay did not take the pointer (no crosshair at $x0,$y0)"
  elif ! pointer press "move $(((x0 + x1) / 2)) $(((y0 + y1) / 2)) $layout" "move $x1 $y1 $layout"; then
    fail "drag $name: the pointer did not follow its steps"
  elif ! wait_for 15 frame_drawn; then
    fail "drag $name: no dotted frame along the selection's top edge on every output it crosses"
    pointer release || true
  elif ! pointer release || ! wait_for 30 window_focused "Information"; then
    fail "drag $name: no save-or-copy question after the drag: $(cat "$work/drag-$name.log")"
  else
    wtype -M alt -k n -m alt
    if wait_for 15 clipboard_holds "$work/expected-$name.png"; then
      pass "drag $name: the clipboard holds exactly grim's ${w}x$h+$left+$top"
    else
      fail "drag $name: the clipboard does not hold grim's ${w}x$h+$left+$top"
    fi
  fi
  end_selection "$selecting"
  wl-copy --clear
}

# ---- Two outputs: --monitor N crops output N, numbered in the
# compositor's order; each equals grim's capture of that output.
output_count() { swaymsg -t get_outputs -r | python3 -c 'import json, sys; print(len(json.load(sys.stdin)))'; }
convert -size 320x240 xc: -channel R -fx 'j/h' -channel G -fx '(i*5+j*3)%256/255' \
  -channel B -fx 'i/w' +channel -depth 8 "PNG24:$work/second.png"
swaymsg -q create_output
two_outputs() { [[ $(output_count) == 2 ]]; }
if ! wait_for 20 two_outputs; then
  fail "monitors: sway did not make a second output"
else
  read -r first second < <(swaymsg -t get_outputs -r |
    python3 -c 'import json, sys; print(*[o["name"] for o in json.load(sys.stdin)])')
  swaymsg -q output "$second" mode 320x240 position $width 0 bg "$work/second.png" stretch
  second_shown() { grim -o "$second" "$work/grim-2.png" && same_pixels "$work/grim-2.png" "$work/second.png"; }
  if ! wait_for 20 second_shown; then
    fail "monitors: the second output does not show its picture"
  else
    grim -o "$first" "$work/grim-1.png"
    grim "$work/grim.png"
    crop 100x80+600+100 "$work/expected-across.png"
    for road in auto portal; do
      run_capture $road monitor-0 "$work/grim-1.png" --monitor 0 "$work/monitor-0.png"
      run_capture $road monitor-1 "$work/grim-2.png" --monitor 1 "$work/monitor-1.png"
      run_capture $road both-outputs "$work/grim.png" --full-screen "$work/both-outputs.png"
      run_capture $road second-area "$work/grim-2.png" --area $width,0,320,240 "$work/second-area.png"
      run_capture $road across-area "$work/expected-across.png" \
        --area 600,100,100,80 "$work/across-area.png"
      for name in monitor-0 monitor-1 both-outputs second-area across-area; do
        mv "$work/$name.png" "$work/$road-$name.png" 2>/dev/null || true
      done
    done
    same_bytes monitor-0 monitor-1 both-outputs second-area across-area
    status=0
    "$program" --monitor 2 "$work/monitor-2.png" >"$work/monitor-2.out" 2>&1 || status=$?
    if [[ $status == 2 && ! -e $work/monitor-2.png ]] &&
      grep -q "There is no monitor 2" "$work/monitor-2.out" &&
      grep -q "$first" "$work/monitor-2.out" && grep -q "$second" "$work/monitor-2.out"; then
      pass "--monitor 2 of two: a usage error naming both outputs"
    else
      fail "--monitor 2: status $status: $(cat "$work/monitor-2.out")"
    fi

    # The area selection on both outputs: each shows its own part of the
    # frozen picture, and Escape leaves both.
    layout="$((width + 320)) $height"
    park="move $((width + 319)) 239 $layout"
    if ! start_pointer || ! pointer "$park"; then
      fail "pointer: the compositor gave no virtual pointer"
    else
      QT_QPA_PLATFORM=wayland "$program" --select-area >"$work/select-2.log" 2>&1 &
      selecting=$!
      kv_session_pids+=("$selecting")
      both_parts_shown() { shows_picture_in 0 0 $width $height && shows_picture_in $width 0 300 220; }
      if ! wait_for 30 fullscreen_on "Korvalet area selection" "$first" "$second"; then
        fail "overlay: not one full-screen view on each output: $(tree_query fullscreen)"
      elif ! wait_for 15 both_parts_shown; then
        fail "overlay: the outputs do not show their parts of the frozen picture"
      else
        pass "overlay: one full-screen view on each output, each showing its part exactly"
        wtype -k Escape
        if wait_for 30 window_focused "Korvalet 1.38" && fullscreen_on "Korvalet area selection"; then
          pass "overlay: Escape leaves the views of both outputs, and the window appears"
        else
          fail "overlay: Escape on two outputs: $(tree_query fullscreen)"
        fi
      fi
      end_selection "$selecting"

      # Drags within each output and across their boundary.
      for drag in "first-output 101 51 261 171" "across-outputs 600 100 700 180" \
        "second-output 700 20 900 200" "back-across 850 30 620 90"; do
        read -r name x0 y0 x1 y1 <<<"$drag"
        if pointer "$park"; then
          area_drag "$name" "$x0" "$y0" "$x1" "$y1" "$layout" $width "$first" "$second"
        else
          fail "drag $name: the pointer did not move to its resting place"
        fi
      done
    fi
  fi
fi

if ((failures)); then
  echo "$failures failed"
  exit 1
fi
echo "all passed"

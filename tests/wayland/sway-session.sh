# A private Wayland session for tests and benchmarks, sourced by their
# scripts: a headless sway (pixman renderer, no input devices) showing a
# picture as its background, its own session bus, pipewire, and the XDG
# desktop portal with its wlroots back end for screenshots.
#
# A script calls, in order:
#   kv_session_require_tools        exits 77 (skipped), saying what is missing
#   kv_session_enter SCRIPT ARGS... as root: makes an unprivileged user (sway
#                                   refuses root) and a private folder, runs
#                                   SCRIPT ARGS... inner FOLDER as that user
#                                   under dbus-run-session, and exits with its
#                                   status; returns in the inner run
#   kv_session_start W H PICTURE    (inner run) starts everything, waiting
#                                   for each piece with a deadline; sets
#                                   WAYLAND_DISPLAY, SWAYSOCK and work
# Everything started is stopped by process id when the script exits.

kv_portal_libexec=/usr/libexec

kv_session_require_tools() {
  local tool
  for tool in sway swaymsg swaybg grim pipewire dbus-run-session \
    dbus-update-activation-environment dbus-send "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIPPED: $tool is not installed (scripts/install-deps installs it)"
      exit 77
    fi
  done
  for tool in xdg-desktop-portal xdg-desktop-portal-wlr; do
    if [[ ! -x $kv_portal_libexec/$tool ]]; then
      echo "SKIPPED: $kv_portal_libexec/$tool is not installed (scripts/install-deps installs it)"
      exit 77
    fi
  done
}

# The inner run is recognised by its last two arguments: "inner FOLDER".
kv_session_enter() {
  local script=$1
  shift
  local args=("$@")
  local n=${#args[@]}
  if ((n >= 2)) && [[ ${args[n - 2]} == inner ]]; then
    work=${args[n - 1]}
    return 0
  fi
  local folder status=0
  folder=$(mktemp -d /tmp/korvalet-wayland.XXXXXX)
  if [[ $(id -u) == 0 ]]; then
    local user=korvalet-wayland-test
    id -u "$user" >/dev/null 2>&1 ||
      useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    chown "$user" "$folder"
    chmod 700 "$folder"
    # Debian 12's wlroots portal always writes /tmp/out.png and fails when
    # another user's is there.
    rm -f /tmp/out.png
    runuser -u "$user" -- dbus-run-session -- "$script" "$@" inner "$folder" || status=$?
  else
    dbus-run-session -- "$script" "$@" inner "$folder" || status=$?
  fi
  # A document portal that ended without unmounting leaves its mount.
  if mountpoint -q "$folder/runtime/doc" 2>/dev/null; then
    fusermount -u "$folder/runtime/doc" 2>/dev/null || umount -l "$folder/runtime/doc" || true
  fi
  rm -rf "$folder"
  exit "$status"
}

kv_session_pids=()
# The services the bus started for the portal (the document portal with its
# FUSE mount in XDG_RUNTIME_DIR, the permission store, the gtk portal and
# the accessibility bus it asks for), by the process id the bus tells.
kv_bus_started=(org.freedesktop.portal.Documents org.freedesktop.impl.portal.PermissionStore
  org.freedesktop.impl.portal.desktop.gtk org.a11y.Bus)
kv_session_stop() {
  local i pid name
  for name in "${kv_bus_started[@]}"; do
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
      awk '/uint32/ {print $2}')
    [[ -n $pid ]] && kv_session_pids+=("$pid")
  done
  for ((i = ${#kv_session_pids[@]} - 1; i >= 0; i--)); do
    kill "${kv_session_pids[i]}" 2>/dev/null || true
  done
  for pid in "${kv_session_pids[@]}"; do
    # Not all are this shell's children: those it waits for by their id.
    wait "$pid" 2>/dev/null || wait_for 10 bash -c "! kill -0 $pid" || true
  done
}

# Waits until the command succeeds, at most $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" 2>/dev/null; do
    if ((SECONDS >= deadline)); then return 1; fi
    sleep 0.05
  done
}

kv_name_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q "boolean true"
}

kv_first_socket() { # pattern
  local socket
  for socket in $1; do
    [[ -S $socket ]] && { echo "$socket"; return 0; }
  done
  return 1
}

kv_session_start() { # width height picture
  local width=$1 height=$2 picture=$3
  export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config
  export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM SWAYSOCK
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/xdg-desktop-portal"
  chmod 700 "$XDG_RUNTIME_DIR"
  trap kv_session_stop EXIT

  cat >"$work/sway.conf" <<EOF
output HEADLESS-1 mode ${width}x${height} position 0 0 bg $picture stretch
default_border none
focus_follows_mouse no
EOF
  # The front end exports Screenshot only with an Access implementation:
  # the gtk portal gives it, the wlroots one takes the screenshots.
  cat >"$XDG_CONFIG_HOME/xdg-desktop-portal/sway-portals.conf" <<EOF
[preferred]
default=gtk
org.freedesktop.impl.portal.Screenshot=wlr
EOF
  # No direct scan-out: with it, sway 1.7 on the headless back end hands
  # a full-screen window's buffer to an output without the pointer on it,
  # and the output's pixels stop following the window's later frames.
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -D noscanout -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
  kv_session_pids+=($!)
  local socket
  if ! socket=$(wait_for 20 kv_first_socket "$XDG_RUNTIME_DIR/wayland-*" && kv_first_socket "$XDG_RUNTIME_DIR/wayland-*"); then
    echo "FAIL: sway did not start"
    cat "$work/sway.log"
    exit 1
  fi
  export WAYLAND_DISPLAY=${socket##*/}
  if ! wait_for 20 kv_first_socket "$XDG_RUNTIME_DIR/sway-ipc.*.sock" >/dev/null; then
    echo "FAIL: sway's IPC socket did not appear"
    exit 1
  fi
  SWAYSOCK=$(kv_first_socket "$XDG_RUNTIME_DIR/sway-ipc.*.sock")
  export SWAYSOCK

  dbus-update-activation-environment WAYLAND_DISPLAY XDG_RUNTIME_DIR XDG_CURRENT_DESKTOP \
    XDG_CONFIG_HOME HOME SWAYSOCK
  # The wlroots portal will not start without pipewire.
  pipewire >"$work/pipewire.log" 2>&1 &
  kv_session_pids+=($!)
  if ! wait_for 20 test -S "$XDG_RUNTIME_DIR/pipewire-0"; then
    echo "FAIL: pipewire did not start"
    cat "$work/pipewire.log"
    exit 1
  fi
  "$kv_portal_libexec/xdg-desktop-portal-wlr" >"$work/portal-wlr.log" 2>&1 &
  kv_session_pids+=($!)
  if ! wait_for 20 kv_name_owned org.freedesktop.impl.portal.desktop.wlr; then
    echo "FAIL: the wlroots portal did not start"
    cat "$work/portal-wlr.log"
    exit 1
  fi
  "$kv_portal_libexec/xdg-desktop-portal" -r >"$work/portal.log" 2>&1 &
  kv_session_pids+=($!)
  if ! wait_for 20 kv_name_owned org.freedesktop.portal.Desktop; then
    echo "FAIL: the portal did not start"
    cat "$work/portal.log"
    exit 1
  fi
}

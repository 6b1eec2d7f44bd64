# shellcheck shell=bash
# Sets up the desktop the idle measurements of bench/ run the program on; they
# source it. It gives a private Xvfb display with a tray host (trayer) and no window
# manager, a scratch folder removed at the end with every process started,
# and what the measurements read of a running process.
#
# The sourcing script sets `bench`, its name for messages, first.
: "${bench:?the name of the script that sources bench/lib/desktop.sh}"

# Prints the comment block that heads script $1, the script's help.
header_help() { awk 'NR > 1 && /^#/ {sub(/^# ?/, ""); print; next} NR > 1 {exit}' "$1"; }

fail() { echo "$bench: $*" >&2; exit 2; }

# Fails unless every tool named is installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
  done
}

# At the end, cleanup ends the processes `pids` and removes the scratch folder
# `work` (kept when `keep` is set or a run failed).
work=""
keep=""
pids=()
cleanup() {
  local status=$? pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [[ -z "$work" ]] && return
  if [[ -n "$keep" || $status == 2 ]]; then echo "$bench: logs kept in $work" >&2; else rm -rf "$work"; fi
}

# Makes the scratch folder, starts the display and the tray host, and
# exports what the programs started on it need. With no D-Bus session, Qt
# docks its icon by XEmbed.
desktop_start() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$bench-XXXXXX")
  trap cleanup EXIT
  local displayfd
  exec {displayfd}>"$work/display"
  Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec {displayfd}>&-
  for _ in $(seq 500); do [[ -s "$work/display" ]] && break; sleep 0.01; done
  [[ -s "$work/display" ]] || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER XAUTHORITY
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb LANG=C.UTF-8
  HOME="$work/home" trayer --edge bottom --align right --widthtype request --height 24 \
    --SetDockType true --transparent false >"$work/trayer.log" 2>&1 &
  pids+=($!)
  local panel=""
  for _ in $(seq 500); do
    panel=$(xdotool search --onlyvisible --classname '^panel$' 2>/dev/null | head -n1) && [[ -n "$panel" ]] && break
    sleep 0.01
  done
  [[ -n "$panel" ]] || fail "trayer did not start"
  rootwin=$(xwininfo -root | awk '/Window id:/ {print $4; exit}')
}

# Starts a window manager (openbox) on the display, for the measurements
# that close windows as the user does (Alt+F4); returns once it manages the
# screen. Windows it frames sit in its frame, not directly on the root window:
# take tray icons before any window is shown.
window_manager_start() {
  local ready="$work/openbox-ready"
  HOME="$work/openbox-home" openbox --sm-disable --startup "touch $ready" >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [[ -e "$ready" ]] && return 0; sleep 0.01; done
  fail "openbox did not start"
}

# Starts "$@" in the background with a fresh home $1 (made here unless it
# exists), its output in file $2; its process id is left in `started`.
start_in_home() {
  local home=$1 log=$2
  shift 2
  [[ -d "$home" ]] || mkdir -p "$home"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
    "$@" >"$log" 2>&1 &
  started=$!
  pids+=("$started")
}

# Ends process $1, waits for it and takes it off `pids`.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local pid kept=()
  for pid in "${pids[@]}"; do [[ "$pid" == "$1" ]] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

# Prints the window of process $1 that sits anywhere but directly on the root
# window, its tray icon once the tray host has taken it in (no window manager
# reparents here); fails while there is none.
tray_icon() {
  local window parent
  for window in $(xdotool search --pid "$1" 2>/dev/null); do
    parent=$(xwininfo -id "$window" -children 2>/dev/null | awk '/Parent window id:/ {print $4; exit}')
    [[ -n "$parent" && "$parent" != "$rootwin" ]] && { echo "$window"; return 0; }
  done
  return 1
}

# Succeeds once the tray icon of process $1 is docked.
docked() { tray_icon "$1" >/dev/null; }

# Waits until the tray icon of process $1 (named $2 in messages) is docked;
# fails when the process ends first or after 20 s.
wait_docked() {
  local pid=$1 name=$2 deadline=$((SECONDS + 20))
  until docked "$pid"; do
    kill -0 "$pid" 2>/dev/null || { echo "$bench: $name ended before its icon docked" >&2; return 1; }
    (( SECONDS < deadline )) || { echo "$bench: $name: no icon docked in 20 s" >&2; return 1; }
    sleep 0.005
  done
}

# Prints one line per thread of process $1: thread id, voluntary context
# switches so far and the thread's name, separated by tabs.
thread_switches() {
  local task n name
  for task in /proc/"$1"/task/*; do
    n=$(awk '/^voluntary_ctxt_switches:/ {print $2}' "$task/status" 2>/dev/null) || continue
    name=$(cat "$task/comm" 2>/dev/null) || continue
    if [[ -n "$n" ]]; then printf '%s\t%s\t%s\n' "${task##*/}" "$n" "$name"; fi
  done
}

# Prints the voluntary context switches of all threads of process $1 so far.
voluntary_switches() { thread_switches "$1" | awk -F'\t' '{n += $2} END {print n + 0}'; }

# Prints the median of the numbers read, one a line.
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Prints the median of the numbers in the words of $1.
median_of() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | median; }

# Prints wake-ups per second: $1 wake-ups over $2 seconds (a few over a long
# time are not shown as 0.0).
per_second() { awk -v n="$1" -v w="$2" 'BEGIN {printf (n > 0 && n / w < 0.05 ? "%.3f" : "%.1f"), n / w}'; }

# shellcheck shell=bash disable=SC2034,SC2154
# (The variables it reads and leaves are the sourcing script's and desktop.sh's.)
# A search made as the user makes it, for the bench/ scripts that measure the
# program after one (sourced after bench/lib/desktop.sh): the real search
# service in a network of its own, the query typed into the main window, and
# what they read of the program's helper processes.
#
# The sourcing script sets `port`, the service's port, before it calls them.

# What the functions below leave for the sourcing script.
icon="" main="" results="" service="" showing_ms=0 network=""

# Runs the script again as "$@" in a network of its own with only a loopback
# interface (as root or in a user namespace of its own), so that a service
# already listening on the port does not stand in the way; returns where the
# system allows no such network, leaving `network` to tell which one is used.
# Fails then when port $port is taken.
enter_private_network() {
  if [[ -z "${SONARIX_BENCH_PRIVATE_NETWORK:-}" ]] && command -v unshare >/dev/null && command -v ip >/dev/null; then
    local how
    for how in "--net" "--map-root-user --net"; do
      # shellcheck disable=SC2086
      if unshare $how true 2>/dev/null; then
        # shellcheck disable=SC2086,SC2016
        SONARIX_BENCH_PRIVATE_NETWORK=1 exec unshare $how -- sh -c \
          'ip link set lo up || { echo "$0: no loopback interface in a network of its own" >&2; exit 2; }
           exec "$@"' "$bench" "$@"
      fi
    done
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    fail "port $port is in use on 127.0.0.1 (a search service already runs?) and no network of its own is allowed here"
  fi
  network="the machine's network"
  [[ -n "${SONARIX_BENCH_PRIVATE_NETWORK:-}" ]] && network="a network namespace of its own"
  return 0
}

# Copies the program $1 with the helper programs beside it (the browser and
# fetch programs, which it looks for there first) into folder $2.
copy_program() {
  local helper
  cp "$1" "$2/"
  for helper in sonarix-browser sonarix-fetch; do
    cp "$(dirname "$1")/$helper" "$2/" 2>/dev/null || true
  done
}

# Starts the search service $1 on port $port with home $2 and log $3; leaves
# its process id in `service` once it listens, or fails.
start_service() {
  start_in_home "$2" "$3" "$1" --port "$port"
  service=$started
  for _ in $(seq 500); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$service" 2>/dev/null || { echo "$bench: the service ended at start:" >&2; cat "$3" >&2; return 1; }
    sleep 0.01
  done
  echo "$bench: the service does not listen on port $port after 5 s" >&2
  return 1
}

# Waits up to $2 seconds for a shown window of process $1 whose name is $3
# exactly, other than its tray icon `icon` (which has the program's name
# too); prints it.
shown_window() {
  local pid=$1 seconds=$2 name=$3 window deadline
  deadline=$(( $(date +%s) + seconds ))
  while (( $(date +%s) < deadline )); do
    for window in $(xdotool search --onlyvisible --pid "$pid" --name '^Sonarix' 2>/dev/null); do
      [[ "$window" == "${icon:-}" ]] && continue
      [[ "$(xdotool getwindowname "$window" 2>/dev/null)" == "$name" ]] && { echo "$window"; return 0; }
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.005
  done
  return 1
}

# Puts each character of $1 beyond ASCII on a key of its own (an unused key
# code, on all levels), so that xdotool types it with a key that stays as it
# is: xdotool's own stand-in keys are mapped back while the program may still
# be reading them, and letters go missing.
map_characters() {
  local -a spare expressions=()
  mapfile -t spare < <(xmodmap -pke | awk '$1 == "keycode" && NF == 3 {print $2}')
  local c sym
  while IFS= read -r c; do
    [[ ${#spare[@]} -gt 0 ]] || fail "no spare key code left for $c"
    sym=$(printf 'U%04X' "'$c")
    expressions+=(-e "keycode ${spare[-1]} = $sym $sym $sym $sym")
    unset 'spare[-1]'
  done < <(grep -oP '[^\x00-\x7f]' <<<"$1" | sort -u)
  [[ ${#expressions[@]} -eq 0 ]] || xmodmap "${expressions[@]}"
}

# The words of each search in the service's log $1, one a line, in UTF-8
# (the log shows the request's bytes beyond ASCII as \xNN, and they are the
# program's Windows-1251).
asked_words() {
  local words
  sed -n 's/.*"GET \/search\.php?[^ ]*words=\([^ &]*\).*/\1/p' "$1" | while IFS= read -r words; do
    printf '%b\n' "$words" | iconv -f CP1251 -t UTF-8
  done
}

# Clicks the tray icon of process $1 and waits for the main window; leaves the
# icon in `icon`, the window in `main` and the milliseconds from the click to
# the window shown in `showing_ms`, or fails. The icon is looked up while
# `icon` is empty, which it must be at the first showing: once a window
# manager frames the program's windows, tray_icon could take a frame for it.
show_main_window() {
  local pid=$1 start
  icon=${icon:-$(tray_icon "$pid")}
  start=$(date +%s%N)
  xdotool mousemove --window "$icon" 5 5 click 1
  main=$(shown_window "$pid" 20 "Sonarix") ||
    { echo "$bench: no main window after a click on the tray icon" >&2; return 1; }
  showing_ms=$(( ($(date +%s%N) - start) / 1000000 ))
}

# Searches for $2 (its characters mapped by map_characters) in the program,
# process $1 run from folder $3, whose main window `main` is shown: types the
# query into it and presses Enter; waits for the results window and checks
# that the service, log $4, was asked for the query once (after the first
# `asked_before` searches of the log, 0 when unset) and that the saved page
# lists it. Leaves the results window in `results`; fails when anything
# of that is not so, with the program's log $5.
search_in_main_window() {
  local pid=$1 query=$2 app=$3 service_log=$4 log=$5
  xdotool mousemove --window "$main" 150 20 click 1  # the query box
  xdotool type --delay 12 -- "$query"
  xdotool key Return
  results=$(shown_window "$pid" 60 "Sonarix - Результаты поиска") ||
    { echo "$bench: no results window within 60 s; the program wrote:" >&2; cat "$log" >&2; return 1; }
  [[ "$(asked_words "$service_log" | tail -n +$((${asked_before:-0} + 1)))" == "$query" ]] ||
    { echo "$bench: the service was not asked for \"$query\" once:" >&2; cat "$service_log" >&2; return 1; }
  iconv -f CP1251 -t UTF-8 "$app/temp.html" 2>/dev/null | grep -Fq "\">$query</a>" ||
    { echo "$bench: the saved page does not list \"$query\"" >&2; return 1; }
}

# Process $1 and all its descendants, one id a line.
descendants() {
  local pid child children
  for pid in "$@"; do
    echo "$pid"
    children=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
    for child in $children; do descendants "$child"; done
  done
}

# The --type option of process $1, if any.
type_of() { tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | sed -n 's/^--type=//p' | sed -n 1p; }

# What process $1 of the browser engine is: its type, and "renderer" for
# what a zygote forked (it keeps the zygote's command line).
process_kind() {
  local kind parent
  kind=$(type_of "$1")
  parent=$(awk '/^PPid:/ {print $2}' "/proc/$1/status" 2>/dev/null)
  [[ "$kind" == zygote && "$(type_of "$parent")" == zygote ]] && kind=renderer
  echo "${kind:-$(cat "/proc/$1/comm" 2>/dev/null)}"
}

#!/usr/bin/env bash
# How long the desktop program takes from its launch to a drawn login card,
# for a fresh window profile (the first start) and a reused one (every later
# start), with the program's own steps between (SPROUTDESK_START_TRACE). It
# measures; it passes or fails nothing. Several builds are launched by turns
# in the same run, so they share the machine's load:
#   xvfb-run -a -s "-screen 0 1600x1000x24" bench/window_start.sh [--rounds N] NAME=PATH...
# Wrap it in `flock /tmp/sd-19701.lock`: the program listens on 19701.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
watch="$here/../tests/window/x11_paint_watch.js"
rounds=7
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    *=*) builds+=("$1"); shift ;;
    *) echo "usage: window_start.sh [--rounds N] NAME=PATH..." >&2; exit 2 ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || { echo "usage: window_start.sh [--rounds N] NAME=PATH..." >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "no DISPLAY; run under xvfb-run -a" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/sd-window-start.XXXXXX") || exit 1
pid="" watcher=""
cleanup() {
  # Only what this script started, by its id.
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
  [ -n "$watcher" ] && kill -0 "$watcher" 2>/dev/null && kill "$watcher" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Types the seeded credentials into the login page until the log holds the
# login, so the next start finds a stored token of a session that ended.
log_in() {
  local db=$1 wid
  wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
  [ -n "$wid" ] || return 1
  for _ in 1 2 3 4; do
    xdotool mousemove --window "$wid" 12 12 click 1
    sleep 0.3
    xdotool key --clearmodifiers Tab ctrl+a
    xdotool type --delay 20 admin
    xdotool key --clearmodifiers Tab ctrl+a
    xdotool type --delay 20 "${SPROUTDESK_ADMIN_PASSWORD:-tulip947}"
    xdotool key --clearmodifiers Return
    for _ in $(seq 1 20); do
      [ "$(sqlite3 -cmd ".timeout 3000" "$db" "SELECT count(*) FROM sys_log WHERE module = '登录' AND action = '登录'" 2>/dev/null)" -ge 1 ] 2>/dev/null && return 0
      sleep 0.2
    done
  done
  return 1
}

# One launch in the profile under $1: appends "STEP<TAB>MS" lines (ms after
# the launch) to $2, logs in when $3 is "login", then ends the program as a
# session's end does.
launch_once() {
  local home=$1 out=$2 then=${3:-} started mapped drawn
  node "$watch" 1440 900 260 180 15000 >"$work/paint.out" 2>&1 &
  watcher=$!
  for _ in $(seq 1 50); do [ -s "$work/paint.out" ] && break; sleep 0.05; done
  started=$(date +%s%3N)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
    SPROUTDESK_DATA_DIR="$home/data" SPROUTDESK_START_TRACE=1 "$prog" >"$work/program.log" 2>&1 &
  pid=$!
  wait "$watcher"
  watcher=""
  read -r mapped drawn < <(sed -n 2p "$work/paint.out") || true
  awk -v t0="$started" '/^start: / { n = split($0, f, " "); name = substr($0, 8, length($0) - 8 - length(f[n]));
    if (!(name in seen)) { seen[name] = 1; print name "\t" f[n] - t0 } }' "$work/program.log" >>"$out"
  [[ "${mapped:-}" =~ ^[0-9]+$ ]] && printf 'window mapped\t%d\n' $((mapped - started)) >>"$out"
  [[ "${drawn:-}" =~ ^[0-9]+$ ]] && printf 'card drawn\t%d\n' $((drawn - started)) >>"$out"
  if [ "$then" = login ] && ! log_in "$home/data/data/sproutdesk.db"; then
    echo "window_start: could not log in" >&2
  fi
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=""
}

for ((r = 1; r <= rounds; r++)); do
  for b in "${builds[@]}"; do
    name=${b%%=*} prog=${b#*=}
    home="$work/home-$name-$r"
    mkdir -p "$home/.local/state" "$home/.config" "$home/.cache"
    launch_once "$home" "$work/$name.fresh" login
    launch_once "$home" "$work/$name.reused"
    rm -rf "$home"
  done
done

# Per build and case: the median of each step over the rounds, the steps in
# the order of their first median found.
echo "| step (ms after the launch, median of $rounds) |$(for b in "${builds[@]}"; do printf ' %s fresh | %s reused |' "${b%%=*}" "${b%%=*}"; done)"
echo "|---|$(for b in "${builds[@]}"; do printf -- '---|---|'; done)"
files=()
for b in "${builds[@]}"; do files+=("$work/${b%%=*}.fresh" "$work/${b%%=*}.reused"); done
awk -F'\t' -v nfiles=${#files[@]} '
  FNR == 1 { fi++ }
  { if (!($1 in seen)) { seen[$1] = 1; names[++steps] = $1 } v[fi, $1] = v[fi, $1] " " $2 }
  function median(s,   a, n, i, j, t) {
    n = split(s, a, " "); if (n == 0) return "";
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int((n + 1) / 2)]
  }
  END {
    for (s = 1; s <= steps; s++)
      for (f = 1; f <= nfiles; f++) if (!(s in key) && v[f, names[s]] != "") key[s] = median(v[f, names[s]]) + 0
    for (s = 1; s <= steps; s++) for (t = s + 1; t <= steps; t++)
      if (key[t] < key[s]) { k = key[s]; key[s] = key[t]; key[t] = k; n = names[s]; names[s] = names[t]; names[t] = n }
    for (s = 1; s <= steps; s++) {
      line = "| " names[s] " |"
      for (f = 1; f <= nfiles; f++) line = line " " median(v[f, names[s]]) " |"
      print line
    }
  }' "${files[@]}"

#!/usr/bin/env bash
# Desktop smoke test: the real window under an X server (run it inside
# xvfb-run). Port 19701 is held by the test, so the page can reach the API
# only at the address the window's bridge hands it; typing the seeded
# credentials into the login page must then leave a login entry in the log.
# An export then lands in ~/Downloads, a second one beside it as " (2)", and
# the message's "打开文件夹" starts the file manager on that folder, and a
# receipt's "导出PDF" writes a PDF holding its number there. The next
# start, with the stale stored token, shows the login page without an error.
# A start on a damaged file shows the recovery page, whose restore leads to
# the login page in the same window.
# Then every way the window can end: the close request, Ctrl+Q, another
# program destroying the window, the display connection cut, SIGTERM and
# SIGHUP. Each must stop the server, close the database and exit 0.
#   smoke_test.sh PATH_TO_SPROUTDESK
# SD_SCREENSHOT_DIR, when set, receives login.png, signed-in.png,
# export-saved.png, restart.png, recovery.png and restored.png.
set -uo pipefail

prog=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
title="芽园台 Sproutdesk V1.0.15"
user=admin
password=${SPROUTDESK_ADMIN_PASSWORD:-tulip947}

fail() {
  echo "window smoke test FAILED: $*" >&2
  if [ -n "${work:-}" ] && [ -s "$work/program.log" ]; then
    echo "--- program output ---" >&2
    cat "$work/program.log" >&2
  fi
  exit 1
}

[ -n "$prog" ] && [ -x "$prog" ] || fail "usage: smoke_test.sh PATH_TO_SPROUTDESK (got '${prog}')"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY; run under xvfb-run -a"
for tool in xdotool xwininfo xprop sqlite3 node import convert pdftotext pdfinfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sd-window.XXXXXX") || fail "cannot make a temporary directory"
pid=""
holder=""
cleanup() {
  # Only what this test started, by its id.
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && kill "$pid" 2>/dev/null
  [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && kill "$holder" 2>/dev/null
  [ -n "${watcher:-}" ] && kill -0 "$watcher" 2>/dev/null && kill "$watcher" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache" XDG_STATE_HOME="$HOME/.local/state"
export XDG_RUNTIME_DIR="$work/runtime"
export SPROUTDESK_DATA_DIR="$work/data dir"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The file manager the program starts is a stand-in that notes its arguments.
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/opened.txt"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"
db="$SPROUTDESK_DATA_DIR/data/sproutdesk.db"

# Hold 19701. If something else already holds it, that serves as well.
node -e '
  const srv = require("net").createServer((s) => s.destroy());
  srv.on("error", (e) => { console.log(e.code === "EADDRINUSE" ? "taken" : "error " + e.message); process.exit(0); });
  srv.listen(19701, "127.0.0.1", () => console.log("holding"));
' >"$work/holder.log" 2>&1 &
holder=$!
for _ in $(seq 1 50); do [ -s "$work/holder.log" ] && break; sleep 0.1; done
case "$(cat "$work/holder.log")" in
  holding | taken) ;;
  *) fail "cannot occupy port 19701: $(cat "$work/holder.log")" ;;
esac

# Starts the program and waits for its window: sets pid and wid.
now_ms() { date +%s%3N; }

launch() {
  started_at=$(now_ms)
  "$prog" >"$work/program.log" 2>&1 &
  pid=$!
  wid=""
  for _ in $(seq 1 600); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window appeared"
    wid=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    sleep 0.05
  done
  [ -n "$wid" ] || fail "no window appeared within 30 s"
}

# After the window went away in the given way: a clean exit within 10 s,
# and the database closed (SQLite removes the -wal file at a clean close).
expect_clean_exit() {
  local how=$1 status
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the program did not exit within 10 s of $how"
  fi
  wait "$pid"
  status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the program exited with status $status after $how"
  [ ! -e "$db-wal" ] || fail "the database was not closed after $how"
}

# Measured, not asserted: from the launch to the window's map (with its
# title) and to the login card drawn, with the program's own steps between
# (SPROUTDESK_START_TRACE). The watcher sees the map as it happens and reads
# one pixel near the card's top left corner every few ms until it turns from
# the loading grey to the card's blue.
export SPROUTDESK_START_TRACE=1
watcher=""
watch_paint() {
  node "$here/x11_paint_watch.js" 1440 900 260 180 20000 >"$work/paint.out" 2>&1 &
  watcher=$!
  for _ in $(seq 1 50); do [ -s "$work/paint.out" ] && break; sleep 0.05; done
}
# "LABEL: drawn N ms after the launch (main +A, display open +B, …)".
report_start() {
  local label=$1 mapped drawn steps
  wait "$watcher"
  watcher=""
  read -r mapped drawn < <(sed -n 2p "$work/paint.out") || true
  steps=$(awk -v t0="$started_at" '
    /^start: / { n = split($0, f, " "); ms = f[n]; name = substr($0, 8, length($0) - 8 - length(ms));
                 if (!(name in seen)) { seen[name] = 1; out = out (out ? ", " : "") name " " ms - t0 } }
    END { print out }' "$work/program.log")
  [[ "${mapped:-}" =~ ^[0-9]+$ ]] && steps="$steps, window mapped $((mapped - started_at))"
  if [[ "${drawn:-}" =~ ^[0-9]+$ ]]; then
    echo "window, $label: login card drawn $((drawn - started_at)) ms after the launch ($steps, card drawn $((drawn - started_at)); ms after the launch)"
  else
    echo "window, $label: login card not drawn within the wait ($steps; ms after the launch)"
  fi
}

watch_paint
launch

name=$(xdotool getwindowname "$wid")
[ "$name" = "$title" ] || fail "window title is '$name', expected '$title'"
geometry=$(xwininfo -id "$wid")
width=$(awk '/^ *Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^ *Height:/ {print $2}' <<<"$geometry")
[ "$width" = 1440 ] && [ "$height" = 900 ] || fail "window is ${width}x${height}, expected 1440x900"
hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
grep -q "minimum size: 1180 by 720" <<<"$hints" || fail "the window asks for no 1180x720 minimum size: $hints"
wx=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
wy=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
report_start "fresh profile"

# The web view draws outside the toplevel's own X window, so the picture is
# cut from the screen. A cold profile paints only after a few seconds: wait
# until the picture is more than a plain background.
shoot() {
  local file="$SD_SCREENSHOT_DIR/$1.png" colors sw sh
  # On a screen smaller than the window only the visible part can be taken.
  read -r sw sh < <(xdotool getdisplaygeometry)
  sw=$((sw - wx < width ? sw - wx : width))
  sh=$((sh - wy < height ? sh - wy : height))
  mkdir -p "$SD_SCREENSHOT_DIR" || fail "cannot create $SD_SCREENSHOT_DIR"
  for _ in $(seq 1 40); do
    import -window root -crop "${sw}x${sh}+${wx}+${wy}" +repage "$file" ||
      fail "cannot write the screenshot $file"
    colors=$(convert "$file" -format %k info: 2>/dev/null || echo 0)
    [ "$colors" -gt 16 ] 2>/dev/null && return 0
    sleep 0.5
  done
  fail "the window stayed blank for 20 s (see $file)"
}

logins() {
  [ -f "$db" ] || { echo 0; return; }
  sqlite3 -cmd ".timeout 3000" "$db" \
    "SELECT count(*) FROM sys_log WHERE module = '登录' AND action = '登录';" 2>/dev/null || echo 0
}

# The page may still be loading when the window maps, so the credentials are
# typed again (replacing what is there) until the login shows up: until the
# log holds at least $1 logins.
log_in() {
  local attempt logged_in=""
  for attempt in 1 2 3 4; do
    sleep 2
    xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
    # A click on the empty page background puts the keyboard in the page; the
    # account field is the first stop after it.
    xdotool mousemove --window "$wid" 12 12 click 1
    sleep 0.3
    xdotool key --clearmodifiers Tab ctrl+a
    xdotool type --delay 30 "$user"
    xdotool key --clearmodifiers Tab ctrl+a
    xdotool type --delay 30 "$password"
    xdotool key --clearmodifiers Return
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || fail "the program ended while logging in"
      if [ "$(logins)" -ge "$1" ] 2>/dev/null; then
        logged_in=1
        break
      fi
      sleep 0.2
    done
    [ -n "$logged_in" ] && return 0
  done
  fail "no sys_log row (登录/登录) after typing the credentials $attempt times"
}
[ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot login
log_in 1

if [ -n "${SD_SCREENSHOT_DIR:-}" ]; then
  sleep 1.5  # the signed-in screen
  shoot signed-in
fi

# Where the window's screen is drawn: a crop of the root window.
grab() {
  import -window root -crop "${3}x${4}+$((wx + $1))+$((wy + $2))" +repage "$5"
}
# Pixels of a crop that are near a colour: "grab … file" then "near R G B file".
near() {
  convert "$4" txt:- | awk -v r="$1" -v g="$2" -v b="$3" -F'[(),: ]+' '
    NR > 1 { d = ($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2; if (d < 2000) { n++; sx += $1 } }
    END { printf "%d %d\n", n, n ? sx / n : 0 }'
}

# 用户管理 in the menu, then its "导出Excel" (their places at 1440 × 900).
# A loaded machine may still be drawing the screen: menu and button are
# clicked again until the first file is there.
downloads="$HOME/Downloads"
exported() { find "$downloads" -maxdepth 1 -name '账号列表_*.xlsx' 2>/dev/null | sort; }
for attempt in 1 2 3 4 5 6; do
  xdotool mousemove --window "$wid" 76 525 click 1
  sleep 1.5
  xdotool mousemove --window "$wid" 1372 115 click 1
  for _ in $(seq 1 20); do [ "$(exported | wc -l)" -ge 1 ] && break; sleep 0.2; done
  [ "$(exported | wc -l)" -ge 1 ] && break
done
[ "$(exported | wc -l)" -ge 1 ] || fail "no export landed in $downloads after $attempt tries: $(ls -la "$HOME" 2>&1)"
sleep 0.5
xdotool mousemove --window "$wid" 1372 115 click 1
for _ in $(seq 1 50); do [ "$(exported | wc -l)" -ge 2 ] && break; sleep 0.2; done
first=$(exported | grep -v ' (2)\.xlsx$' | head -n1)
[ -n "$first" ] && [ -e "${first%.xlsx} (2).xlsx" ] ||
  fail "the second export is not saved beside the first as \" (2)\": $(exported)"
[ -z "$(find "$HOME" -maxdepth 1 -name '*.xlsx')" ] || fail "an export was saved into the home folder"
[ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot export-saved
# The message's "打开文件夹" is the only primary-blue text in the band where
# messages show (the avatar's blue is further right).
# The second export's message replaces the first one's: look until it is drawn.
blue=0
for _ in $(seq 1 20); do
  grab 260 8 940 56 "$work/message.png"
  read -r blue bx < <(near 22 119 255 "$work/message.png")
  [ "$blue" -gt 10 ] && break
  sleep 0.2
done
[ "$blue" -gt 10 ] || fail "no \"打开文件夹\" in the saved-file message"
xdotool mousemove --window "$wid" $((260 + bx)) 36 click 1
for _ in $(seq 1 25); do [ -s "$work/opened.txt" ] && break; sleep 0.2; done
[ "$(cat "$work/opened.txt" 2>/dev/null)" = "$downloads" ] ||
  fail "打开文件夹 did not open $downloads (got '$(cat "$work/opened.txt" 2>/dev/null)')"

# A receipt's "导出PDF" writes the printed page into the download folder
# without a dialog: 收费登记, 缴费记录, the payment's 打印收据, then 导出PDF
# (their places at 1440 × 900).
sqlite3 -cmd ".timeout 3000" "$db" "
  INSERT INTO sys_config (key, value, group_name, updated_at) VALUES ('kindergarten_name', '芽芽幼儿园', 'kindergarten', '')
    ON CONFLICT(key) DO UPDATE SET value = excluded.value;
  INSERT INTO class (name, type, capacity, status, created_at, updated_at) VALUES ('太阳班', '小班', 30, 1, '', '');
  INSERT INTO child (child_no, name, birthday, class_id, entry_date, guardian, phone, status, created_at, updated_at)
    VALUES ('SD900001', '王小明', '2021-05-01', last_insert_rowid(), '2024-09-01', '王大明', '13800138000', '在园', '', '');
  INSERT INTO payment (child_id, item_id, period, amount, method, paid_at, operator, created_at, updated_at)
    VALUES (last_insert_rowid(), 1, strftime('%Y-%m', 'now', 'localtime'), 180000, '微信', date('now', 'localtime'), 'admin', '', '');
" || fail "cannot add a payment to print"
receipt_no="$(date +%Y)-000001"
pdfs() { find "$downloads" -maxdepth 1 -name '收费收据_*.pdf' 2>/dev/null; }
for attempt in 1 2 3 4 5; do
  xdotool mousemove --window "$wid" 76 483 click 1
  sleep 1.5
  xdotool mousemove --window "$wid" 354 167 click 1
  sleep 1.5
  [ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot payments
  xdotool mousemove --window "$wid" 1243 334 click 1
  sleep 2
  # The last export's message lies over the toolbar and stays while the
  # pointer is on it: the pointer leaves, and the message goes.
  xdotool mousemove --window "$wid" 700 700
  for _ in $(seq 1 50); do
    grab 260 8 940 56 "$work/message.png"
    read -r green _ < <(near 103 194 58 "$work/message.png")
    [ "$green" -lt 5 ] && break
    sleep 0.2
  done
  [ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot receipt
  xdotool mousemove --window "$wid" 1076 32 click 1
  for _ in $(seq 1 50); do [ -n "$(pdfs)" ] && break; sleep 0.2; done
  [ -n "$(pdfs)" ] && break
done
pdf=$(pdfs | head -n1)
[ -n "$pdf" ] || fail "no receipt PDF landed in $downloads after $attempt tries"
for _ in $(seq 1 25); do pdftotext "$pdf" - 2>/dev/null | grep -q "$receipt_no" && break; sleep 0.2; done
pdftotext "$pdf" - | grep -q "$receipt_no" || fail "the receipt PDF does not hold $receipt_no: $(pdftotext "$pdf" - 2>&1 | head -c 400)"
pdfinfo "$pdf" | grep -q "^Page size:.*(A4)" || fail "the receipt PDF is not on A4: $(pdfinfo "$pdf" | grep 'Page size')"
! pdftotext "$pdf" - | grep -q "PDF" || fail "the toolbar (导出PDF) was printed into the PDF"
if [ -n "${SD_SCREENSHOT_DIR:-}" ]; then
  shoot pdf-saved
  cp "$pdf" "$SD_SCREENSHOT_DIR/receipt.pdf"
fi

kill -0 "$holder" 2>/dev/null || [ "$(cat "$work/holder.log")" = taken ] ||
  fail "the listener on 19701 stopped during the test"

# Close the way a user does, then expect a clean exit.
node "$here/x11_close.js" "$wid" || fail "could not send the close request"
expect_clean_exit "the close request"

# Sessions end with the program: the next start finds a stale stored token
# and shows the login page without the red "登录已过期" message.
# The guard asks for the profile before the login page draws, so once the
# card's blue is there such a message would be showing; watched 3 s more.
# This is the every-day start: the window's profile is reused.
watch_paint
launch
report_start "reused profile"
for _ in $(seq 1 60); do
  grab 260 260 60 60 "$work/card.png"
  read -r card _ < <(near 22 119 255 "$work/card.png")
  [ "$card" -gt 100 ] && break
  sleep 0.3
done
for _ in $(seq 1 8); do
  grab 260 8 940 64 "$work/restart.png"
  read -r red _ < <(near 245 108 108 "$work/restart.png")
  [ "$red" -lt 5 ] || fail "the start with a stale stored token showed an error message"
  sleep 0.25
done
[ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot restart

# Ctrl+Q closes as the close button does.
xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
xdotool key --clearmodifiers ctrl+q
expect_clean_exit "Ctrl+Q"

# Another program destroys the window (XDestroyWindow): no X error may end it.
launch
sleep 1
xdotool windowclose "$wid" || fail "could not destroy the window"
expect_clean_exit "the window was destroyed from outside"

# The display connection is cut under it (XKillClient), as when a session ends.
launch
sleep 1
xdotool windowkill "$wid" || fail "could not cut the window's display connection"
expect_clean_exit "the display connection was lost"

# A session logging out sends SIGHUP or SIGTERM: the same stop as a close.
for sig in TERM HUP; do
  launch
  sleep 1
  kill -s "$sig" "$pid" || fail "could not send SIG$sig"
  expect_clean_exit "SIG$sig"
  ! grep -q "GLib-CRITICAL" "$work/program.log" || fail "GLib complained while stopping on SIG$sig"
done

# A data file whose header was zeroed: the window shows the recovery page
# instead of the login. Its "恢复" (the one primary button) and the
# confirmation's "确认恢复" put the newest copy in place, keep the damaged
# file aside, and the login page follows in the same window.
copy=$(find "$SPROUTDESK_DATA_DIR/backups" -maxdepth 1 -name 'sproutdesk_*.db' | sort | tail -n1)
[ -n "$copy" ] || fail "no copy in backups/ to restore from"
before=$(sqlite3 "$copy" "SELECT count(*) FROM sys_log WHERE module = '登录' AND action = '登录';")
dd if=/dev/zero of="$db" bs=100 count=1 conv=notrunc status=none
# Where the pixels near a colour are: "count x y" of their middle.
spot() {
  convert "$4" txt:- | awk -v r="$1" -v g="$2" -v b="$3" -F'[(),: ]+' '
    NR > 1 { d = ($3 - r) ^ 2 + ($4 - g) ^ 2 + ($5 - b) ^ 2; if (d < 2000) { n++; sx += $1; sy += $2 } }
    END { printf "%d %d %d\n", n, n ? sx / n : 0, n ? sy / n : 0 }'
}
# Clicks the primary button in the window's area x y w h once it is drawn
# (named $5; a screenshot named $6 first, when they are asked for).
click_primary() {
  local n=0 bx by
  for _ in $(seq 1 60); do
    grab "$1" "$2" "$3" "$4" "$work/primary.png"
    read -r n bx by < <(spot 22 119 255 "$work/primary.png")
    [ "$n" -gt 600 ] && break
    sleep 0.5
  done
  [ "$n" -gt 600 ] || fail "no $5 button drawn"
  [ -n "${6:-}" ] && [ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot "$6"
  xdotool mousemove --window "$wid" $(($1 + bx)) $(($2 + by)) click 1
}
launch
for _ in $(seq 1 100); do grep -q "文件头已损坏" "$work/program.log" && break; sleep 0.1; done
grep -q "初始化数据库失败: 数据库文件的文件头已损坏" "$work/program.log" || fail "the damaged file was not reported"
# The table's last column, away from the loading circle the table shows
# while the copies are checked (drawn in the same blue).
click_primary 1060 140 160 760 "恢复" recovery
# The confirmation is a box in the middle, away from the table's button.
click_primary 480 0 480 900 "确认恢复"
for _ in $(seq 1 100); do ls "$SPROUTDESK_DATA_DIR/data" | grep -q '^sproutdesk\.db\.damaged-' && break; sleep 0.1; done
aside=$(find "$SPROUTDESK_DATA_DIR/data" -maxdepth 1 -name 'sproutdesk.db.damaged-*' ! -name '*-wal' ! -name '*-shm' | head -n1)
[ -n "$aside" ] || fail "the damaged file was not kept aside"
cmp -s -n 100 "$aside" /dev/zero || fail "what was kept aside is not the damaged file"
log_in $((before + 1))
[ -n "${SD_SCREENSHOT_DIR:-}" ] && shoot restored
node "$here/x11_close.js" "$wid" || fail "could not send the close request"
expect_clean_exit "the close request after a restore"

echo "window smoke test passed: title, size, bridge address, login, every way of closing and the recovery page all good"

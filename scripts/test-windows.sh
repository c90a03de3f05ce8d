#!/usr/bin/env bash
# Cross-builds the Windows programs (scripts/build-windows.sh) and tests them
# under Wine, in a fresh Wine prefix under the build folder: the headless
# program driven over loopback from Linux, the desktop program with a
# stand-in browser, and the installer (scripts/package-windows.sh).
#
#   SPROUTDESK_FRONTEND_DIST=DIR  embed an already built front end
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${SPROUTDESK_WINDOWS_BUILD:-$root/build-windows}
start=$(date +%s)

SPROUTDESK_WINDOWS_TESTS=ON bash "$root/scripts/build-windows.sh"
out=$(cd "$out" && pwd)
built=$(date +%s)

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static "$root/tests/windows/standin_browser.cpp" -lws2_32 \
  -o "$out/standin-browser.exe"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -D_WIN32_WINNT=0x0A00 -I"$root/src" \
  "$root/tests/windows/acl_check.cpp" "$root/src/util/os_windows.cpp" -ladvapi32 -lbcrypt -lshell32 -o "$out/acl-check.exe"

# Only system DLLs: nothing the compiler brings may be needed beside the programs.
for exe in sproutdesk.exe sproutdesk-server.exe; do
  if x86_64-w64-mingw32-objdump -p "$out/$exe" | awk '/DLL Name:/ {print tolower($3)}' |
      grep -vxE 'kernel32.dll|advapi32.dll|bcrypt.dll|msvcrt.dll|mswsock.dll|ws2_32.dll|user32.dll'; then
    echo "FAILED: $exe imports a DLL that is not a system one" >&2
    exit 1
  fi
done

work=$out/wine-run
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# The prefix is made once per run; wineserver goes with it at the end.
"$wine" wineboot -i > "$work/wineboot.log" 2>&1
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

python=/usr/bin/python3
# The C++ suite, less what needs a stop request from outside (SIGTERM: Wine
# gives a program without a console no Ctrl+Break to send) and access lists,
# which Wine takes without keeping. The README lists them.
not_on_windows=Startup.CreatesTheDataDirectoryAndServesTheApp:Startup.EmptyDataDirVariableMeansTheDefault
not_on_windows+=:Startup.TakenPortGivesAnotherOne:Startup.SecondStartOnTheSameDayChangesNothing
not_on_windows+=:Startup.DatabaseAndBackupsBecomeOwnerOnly:Startup.AnIdleConnectionDoesNotHoldTheShutdown
not_on_windows+=:CrashSafety.*
not_on_windows+=:Store.DatabaseFilesAreOwnerOnly:BackupFixture.CopiesAreOwnerOnly
# Wine mostly waits (on wineserver and the disk), so the suite runs in parallel
# processes sharing the prefix; each test keeps to a folder and a port of its
# own, but for the starts of the program, which prefer port 19701: they take
# turns in one process, with the half-minute restore of a few hundred
# megabytes; the rest are split into shards by GoogleTest.
serial=Startup.*:Progress.ARestore
shards=$(( $(nproc) < 2 ? 2 : $(nproc) ))
suite() {
  local log=$1; shift
  "$wine" "$out/tests/sproutdesk_tests.exe" --gtest_brief=1 "$@" > "$log" 2>&1
}
suite "$work/suite-serial.log" --gtest_filter="$serial-$not_on_windows" &
pids=($!) logs=("$work/suite-serial.log")
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i suite "$work/suite-$i.log" --gtest_filter="-$serial:$not_on_windows" &
  pids+=($!) logs+=("$work/suite-$i.log")
done
failed=0 passed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    n=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.\r\?$/\1/p' "${logs[$i]}")
    passed=$(( passed + ${n:-0} ))
  else
    failed=1
    cat "${logs[$i]}" >&2
  fi
done
(( failed == 0 )) || { echo "FAILED: the C++ suite under Wine" >&2; exit 1; }
echo "C++ suite under Wine: $passed tests passed in $(( shards + 1 )) processes"
"$python" "$root/tests/windows/server_smoke.py" "$wine" "$out/sproutdesk-server.exe" "$work"
"$wine" "$out/acl-check.exe" "$("$wine" winepath -w "$work/data-folder" | tr -d '\r')" \
  "$("$wine" winepath -w "$work/data-folder/data/sproutdesk.db" | tr -d '\r')"
"$python" "$root/tests/windows/launcher_smoke.py" "$wine" "$out/sproutdesk.exe" "$out/standin-browser.exe" "$work"

# The installer, silently; then the installed server as above, and a silent
# uninstall that removes the programs and their shortcuts.
SPROUTDESK_SKIP_BUILD=1 bash "$root/scripts/package-windows.sh"
setup=$(ls "$out"/Sproutdesk-Setup-*.exe)
"$wine" "$setup" /S
installed=$(find "$WINEPREFIX/drive_c" -path '*/Sproutdesk/sproutdesk-server.exe' | head -1)
[[ -n $installed ]] || { echo "FAILED: the installer put no sproutdesk-server.exe in place" >&2; exit 1; }
for link in "Start Menu/Programs" "Desktop"; do
  find "$WINEPREFIX/drive_c" -path "*$link/芽园台 Sproutdesk.lnk" | grep -q . ||
    { echo "FAILED: no shortcut under $link" >&2; exit 1; }
done
mkdir -p "$work/installed"
"$python" "$root/tests/windows/server_smoke.py" "$wine" "$installed" "$work/installed"
dir=$(dirname "$installed")
"$wine" "$dir/uninstall.exe" /S "_?=$("$wine" winepath -w "$dir" 2>/dev/null | tr -d '\r')"
for _ in $(seq 40); do [[ -e $dir/sproutdesk.exe || -e $dir/sproutdesk-server.exe ]] || break; sleep 0.5; done
[[ ! -e $dir/sproutdesk.exe && ! -e $dir/sproutdesk-server.exe ]] ||
  { echo "FAILED: the uninstaller left the programs" >&2; exit 1; }
echo "installer under Wine: ok ($installed)"

end=$(date +%s)
echo "Windows: build $((built - start)) s, tests under Wine $((end - built)) s"

#!/usr/bin/env bash
# Without a display the desktop program cannot open its window: it must say
# so on stderr, with the time, and exit 1 rather than hang or crash.
#   no_display_test.sh PATH_TO_SPROUTDESK
set -uo pipefail
prog=${1:?usage: no_display_test.sh PATH_TO_SPROUTDESK}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

env -i PATH="$PATH" ${TZ:+TZ="$TZ"} HOME="$work/home" SPROUTDESK_DATA_DIR="$work/data" \
  timeout 20 "$prog" >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -ne 1 ]; then
  echo "desktop without display: exit status $status, want 1" >&2
  cat "$work/err" >&2
  exit 1
fi
if ! grep -Eq '^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 启动窗口失败: ' "$work/err"; then
  echo "desktop without display: no '启动窗口失败' line on stderr" >&2
  cat "$work/err" >&2
  exit 1
fi
echo "desktop without display: exit 1 with '$(grep -m1 启动窗口失败 "$work/err")'"

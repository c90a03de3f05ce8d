#!/usr/bin/env bash
# Formats the tracked C++ with clang-format (.clang-format) and the front end's
# scripts and components with Prettier (frontend/.prettierrc.json).
#   scripts/format.sh           formats the files in place
#   scripts/format.sh --check   changes nothing; lists every file that is not
#                               formatted, runs the front end's lint, and fails
#                               if either found anything
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

clang_format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$clang_format" ]; then
  echo "clang-format-14 is missing: run scripts/setup.sh" >&2
  exit 1
fi
mapfile -t cpp < <(git ls-files -- '*.cpp' '*.h')
prettier_files=('**/*.{js,mjs,vue}')

if [ "$check" -eq 0 ]; then
  "$clang_format" -i "${cpp[@]}"
  (cd frontend && npx --no-install prettier --log-level warn --write "${prettier_files[@]}")
  exit 0
fi

failed=0
for f in "${cpp[@]}"; do
  if ! "$clang_format" "$f" | cmp -s - "$f"; then
    echo "not formatted: $f"
    failed=1
  fi
done
# Prettier prints the path of each file it would change.
if ! unformatted=$(cd frontend && npx --no-install prettier --list-different "${prettier_files[@]}"); then
  while IFS= read -r f; do [ -n "$f" ] && echo "not formatted: frontend/$f"; done <<<"$unformatted"
  failed=1
fi
if ! (cd frontend && npx --no-install eslint --max-warnings 0 .); then
  failed=1
fi
if [ "$failed" -ne 0 ]; then
  echo "scripts/format.sh: formatting or lint problems above; scripts/format.sh formats the files" >&2
fi
exit "$failed"

#!/usr/bin/env bash
# Builds the fuzz targets with clang (ASan + UBSan, libFuzzer) into
# build-fuzz/ and runs each for FUZZ_SECONDS (default 10) from its seeds in
# fuzz/seeds/. New inputs stay in build-fuzz/corpus/; a crash leaves its input
# in build-fuzz/crashes/ and fails the run. Prints each target's executions
# per second and coverage. Arguments name targets to run (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-10}
out=build-fuzz

cmake -S fuzz -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j "$(nproc)"

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(payloads query_params paths text filename workbook)
mkdir -p "$out/crashes"
# One target per core at once, each for its own FUZZ_SECONDS; each leaves
# its exit status beside its log.
fuzz() {
  local t=$1 rc=0
  mkdir -p "$out/corpus/$t"
  ASAN_OPTIONS=detect_leaks=1 "$out/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$out/crashes/$t-" -print_final_stats=1 "$out/corpus/$t" "fuzz/seeds/$t" >"$out/fuzz_$t.log" 2>&1 ||
    rc=$?
  echo "$rc" > "$out/fuzz_$t.status"
}
for t in "${targets[@]}"; do
  rm -f "$out/fuzz_$t.status"
  while (( $(jobs -rp | wc -l) >= $(nproc) )); do wait -n || true; done
  fuzz "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  log="$out/fuzz_$t.log"
  if [[ $(cat "$out/fuzz_$t.status" 2>/dev/null) == 0 ]]; then
    result=ok
  else
    result=FAILED; status=1
    tail -40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2 || true)
  printf 'fuzz %-13s %s: %s runs in %ss, %s exec/s, coverage %s edges, %s features\n' \
    "$t" "$result" "${runs:-?}" "$seconds" "${rate:-?}" "${cov:-?}" "${ft:-?}"
done
exit $status

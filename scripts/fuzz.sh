#!/usr/bin/env bash
# Builds the libFuzzer fuzzers (fuzz preset: clang, every library instrumented,
# sanitizers) and runs each target in turn for the given time, then prints the
# figures of every run. Stops at the first crash, hang, leak or memory blow-up
# and names the input that reproduces it.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   FUZZ_OPTIONS="-use_value_profile=1" scripts/fuzz.sh 600   (more libFuzzer flags)
#
# Each target grows a working corpus in build/fuzz-corpus/<target>, which starts
# from the seeds in tests/fuzz/corpus/<target> and is kept between runs (delete
# it to start again from the seeds). Logs go to build/fuzz-logs/<target>.log and
# reproducers to build/fuzz-artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(FuzzRecordLines FuzzRufFile FuzzReplies)
case "$seconds" in
  '' | *[!0-9]*) echo "fuzz: seconds per target must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Records of up to 254 characters, several per input; replies of up to 255 bytes.
max_len=2048
# One input that runs longer than this is a hang.
per_input_timeout=10

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summary=()
for target in "${targets[@]}"; do
  fuzzer="build/fuzz/tests/fuzz/$target"
  seeds="tests/fuzz/corpus/$target"
  corpus="build/fuzz-corpus/$target"
  artifacts="build/fuzz-artifacts/$target"
  log="build/fuzz-logs/$target.log"
  [ -x "$fuzzer" ] || { echo "fuzz: no fuzzer $fuzzer" >&2; exit 2; }
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  [ -d "$seeds" ] || seeds=""

  echo "fuzz: $target for ${seconds}s (log: $log)"
  status=0
  # New inputs go to the first directory; the seeds are only read.
  "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout="$per_input_timeout" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" ${FUZZ_OPTIONS:-} "$corpus" ${seeds:+"$seeds"} >"$log" 2>&1 || status=$?

  reproducer="$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)"
  if [ "$status" -ne 0 ] || [ -n "$reproducer" ]; then
    echo "fuzz: $target FAILED (exit status $status)" >&2
    grep -E '==ERROR|runtime error|ALARM|SUMMARY|out-of-memory|deadly signal' "$log" | head -n 10 >&2 || true
    echo "fuzz: reproducer: ${reproducer:-none written; see $log}" >&2
    [ -n "$reproducer" ] && echo "fuzz: run it again with: $fuzzer $reproducer" >&2
    exit 1
  fi

  done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
  final_stat() { sed -n "s/^stat::$1:[[:space:]]*//p" "$log" | tail -n 1; }
  field() { sed -n "s/.* $1: \([^ ]*\).*/\1/p" <<<"$done_line"; }
  summary+=("$(printf '%-16s %12s %9s %6s %7s %8s %9s' "$target" "$(final_stat number_of_executed_units)" \
    "$(final_stat average_exec_per_sec)" "$(field cov)" "$(field ft)" "$(field corp | cut -d/ -f1)" "$(field corp | cut -d/ -f2)")")
done

echo
printf '%-16s %12s %9s %6s %7s %8s %9s\n' target executions exec/s cov ft corpus 'corp size'
printf '%s\n' "${summary[@]}"

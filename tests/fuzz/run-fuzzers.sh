#!/usr/bin/env bash
# Runs every fuzz target of a build folder over its committed corpus.
#   run-fuzzers.sh BUILD_DIR SECONDS PARALLEL [TARGET...]
# New inputs go to BUILD_DIR/fuzz-work/NAME (the committed corpus is only
# read); a crash, hang or out-of-memory input is kept in
# BUILD_DIR/fuzz-artifacts and the run fails.
set -u
build=${1:?build folder}
seconds=${2:-30}
parallel=${3:-2}
shift 3 || shift $#
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/tests/fuzz"
work="$build/fuzz-work"
artifacts="$build/fuzz-artifacts"
mkdir -p "$work" "$artifacts"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bin"/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "$f" | sed 's/^fuzz_//')")
  done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $bin" >&2; exit 1; }

run_one() {
  local name=$1
  local dict=client
  case $name in form|server|console) dict=server ;; esac
  mkdir -p "$work/$name"
  # A hang is an input that takes more than 10 s; 2 GiB is the memory bound.
  # Leaks are reported per input (LeakSanitizer runs after each one).
  # TZ set: glibc otherwise looks at /etc/localtime on every local-time
  # conversion that the date parsing of Qt makes.
  if TZ=UTC ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:symbolize=1 \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -dict="$here/dict/$dict.dict" \
       -artifact_prefix="$artifacts/$name-" \
       "$work/$name" "$here/corpus/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz $name: ok ($(grep -a -m1 -o 'stat::number_of_executed_units: [0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs in ${seconds}s)"
  else
    echo "fuzz $name: FAILED (log $work/$name.log)"
    tail -n 60 "$work/$name.log"
    return 1
  fi
}
export -f run_one
export bin work artifacts here seconds

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one {}'

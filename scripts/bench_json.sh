# Sourced by the cost reports (needs $top, the source tree): `bench_json FILTER`
# runs the benchmark cases matching FILTER in a scratch directory (passes may
# write files into the working directory) and leaves their results as JSON in
# the file named by $json; both are removed on exit.
bench_json() {
  local bench="${VESK_BUILD_DIR:-$top/build}/bench/vesk_bench" work
  [ -x "$bench" ] || { echo "build first: cmake --build build --target vesk_bench" >&2; exit 1; }
  json=$(mktemp)
  work=$(mktemp -d)
  trap "rm -rf '$json' '$work'" EXIT
  (cd "$work" && "$bench" --benchmark_filter="$1" --benchmark_format=json >"$json" 2>/dev/null)
}

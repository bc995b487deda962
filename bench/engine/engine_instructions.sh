#!/usr/bin/env bash
# Instructions per request, counted by callgrind: a figure that other work on
# a shared machine does not move, beside the timings of bench_engine. For each
# request kind of bench_engine it prints the instructions of one
# ProcessRequest in all, and without the library's derive.
#
#   bash bench/engine/engine_instructions.sh [path/to/bench_engine]
set -euo pipefail
source "$(dirname "$0")/../../scripts/packages.sh"
install_packages valgrind
bench=${1:-build/release/bin/bench_engine}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-26s %12s %16s\n' "request kind" "per request" "without derive"
for kind in BM_FullRequest BM_VariedFullRequests BM_IdentityOnlyRequest BM_LengthRejectedRequest; do
  valgrind --tool=callgrind --callgrind-out-file="$out/$kind" --toggle-collect='orbal::ProcessRequest*' \
    "$bench" --benchmark_filter="^$kind(/|$)" --benchmark_repetitions=1 --benchmark_min_time=0.01 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes --tree=caller "$out/$kind" >"$out/$kind.txt" 2>/dev/null
  python3 - "$kind" "$out/$kind.txt" <<'PY'
import re, sys
kind, annotated = sys.argv[1:]
# In the caller tree, a function's line ("*") follows the lines of its
# callers ("<"), each with its number of calls.
def figures(name):
    calls = 0
    for line in open(annotated):
        if not line.strip():
            calls = 0
        elif " < " in line:
            calls += int(re.search(r"\(([\d,]+)x\)", line).group(1).replace(",", ""))
        elif " * " in line and name in line:
            return int(line.split()[0].replace(",", "")), calls
    return 0, 0
total, calls = figures("???:orbal::ProcessRequest(")
derive, _ = figures("???:ANODRUV_1 ")
print(f"{kind:26s} {total / calls:12.0f} {(total - derive) / calls:16.0f}")
PY
done

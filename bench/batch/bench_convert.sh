#!/usr/bin/env bash
# Conversion benchmark. Prints, from one run on this machine:
#  - the wall time of `orbal-cli convert` on a generated 1,000,000-record
#    VID-HOSP file next to the time of `LC_ALL=C sort -u -k1.23,1.42` on the
#    same file, and their ratio (target: at most 0.5);
#  - the peak resident memory of `orbal-cli convert` on a 3,000,000-record
#    file (target: at most 256 MiB).
# The programs run from the build's bin folder, where the key image is.
#
# Usage: bench/batch/bench_convert.sh [BUILD_DIR or its bin folder] [RECORDS] [BIG_RECORDS]
#        (defaults: build/release, 1000000, 3000000; BENCH_RUNS=3 runs each)
set -euo pipefail

source "$(dirname "$0")/bench_setup.sh"
records="${2:-1000000}"
big_records="${3:-3000000}"

runs="${BENCH_RUNS:-3}"

# Runs a command `runs` times; prints the best wall time and that run's CPU
# time (user + system). The best of several runs keeps other work on a
# shared machine out of the figure as far as it can be.
best_of() {
  local best="" cpu="" t
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%e %U %S" -o "$work/t.txt" "$@"
    read -r wall user sys <"$work/t.txt"
    t=$(awk -v w="$wall" -v b="$best" 'BEGIN { print (b == "" || w < b) ? "1" : "0" }')
    if [[ $t == 1 ]]; then
      best=$wall
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  echo "$best $cpu"
}

echo "generating $records records..."
python3 "$here/make_vidhosp.py" "$records" "$work/vidhosp.txt"
size_mib=$(awk -v b="$(stat -c %s "$work/vidhosp.txt")" 'BEGIN { printf "%.1f", b / 1048576 }')

# Both commands read the file from the page cache: a first read warms it.
cat "$work/vidhosp.txt" >/dev/null

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r sort_time sort_cpu < <(best_of env LC_ALL=C sort -u -k1.23,1.42 -o "$work/sorted.txt" "$work/vidhosp.txt")
read -r convert_time convert_cpu < <(best_of sh -c '"$1" convert "$2" >"$3"' _ "$cli" "$work/vidhosp.txt" "$work/convert.out")

lines=$(grep -a "^Enregistrements lus" "$work/convert.out" | sed 's/.*: //')
ratio=$(awk -v c="$convert_time" -v s="$sort_time" 'BEGIN { if (s > 0) printf "%.2f", c / s; else print "n/a" }')
rate=$(awk -v c="$convert_time" -v n="$records" 'BEGIN { if (c > 0) printf "%.0f", n / c; else print "n/a" }')

echo
echo "input: $records records, $size_mib MiB; records converted after duplicate removal: $lines"
echo "best of $runs runs; load average before: $load_before"
printf '%-36s %7s s wall  %6s s CPU\n' "LC_ALL=C sort -u -k1.23,1.42" "$sort_time" "$sort_cpu"
printf '%-36s %7s s wall  %6s s CPU  (%s records/s)\n' "orbal-cli convert" "$convert_time" "$convert_cpu" "$rate"
printf '%-36s %7s        (target <= 0.50)\n' "ratio convert / sort (wall)" "$ratio"

echo
echo "generating $big_records records..."
python3 "$here/make_vidhosp.py" "$big_records" "$work/vidhosp_big.txt"
/usr/bin/time -v -o "$work/time.txt" "$cli" convert "$work/vidhosp_big.txt" >/dev/null
peak_kib=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/time.txt")
wall=$(awk '/Elapsed \(wall clock\)/ { print $NF }' "$work/time.txt")
peak_mib=$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')
printf '%-44s %8s MiB (target <= 256; wall time %s)\n' "peak memory, orbal-cli convert, $big_records" "$peak_mib" "$wall"

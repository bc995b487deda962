#!/usr/bin/env bash
# Memory of a conversion whatever the input. Prints the peak resident memory
# of `orbal-cli convert` next to the sort's memory budget (128 MiB) and the
# peak of the same records without the long line, for:
#  - a VID-HOSP file of a few records and one line of SIZE_MIB MiB with no
#    line break (a wrong-length record, converted);
#  - /dev/zero, an input without end (refused by the sort; the figure is
#    what it took before it said so).
# The program runs from the build's bin folder, where the key image is.
#
# Usage: bench/batch/bench_long_line.sh [BUILD_DIR or its bin folder] [SIZE_MIB]
#        (defaults: build/release, 200)
set -euo pipefail

source "$(dirname "$0")/bench_setup.sh"
size_mib="${2:-200}"

"$(dirname "$cli")/make_vidhosp" 1000 "$work/long_line.txt"
head -c "$((size_mib * 1048576))" /dev/zero | tr '\0' 'L' >>"$work/long_line.txt"

cp "$work/long_line.txt" "$work/records.txt"
truncate -s "$(($(stat -c %s "$work/records.txt") - size_mib * 1048576))" "$work/records.txt"

# Peak memory in MiB, wall time and exit status of one conversion.
measure() {
  local status=0
  /usr/bin/time -v -o "$work/time.txt" "$cli" convert "$1" >"$work/out.txt" 2>&1 || status=$?
  awk -F: -v s="$status" '
    /Maximum resident set size/ { gsub(/ /, "", $2); peak = $2 / 1024 }
    /Elapsed \(wall clock\)/ { wall = $NF }
    END { printf "%8.1f MiB  (wall %s, exit status %s)", peak, wall, s }' "$work/time.txt"
}

printf '%-52s %s\n' "sort memory budget" "   128.0 MiB"
printf '%-52s %s\n' "peak, the 1,000 records alone (the program's own)" "$(measure "$work/records.txt")"
printf '%-52s %s\n' "peak, 1,000 records and one $size_mib MiB line" "$(measure "$work/long_line.txt")"
grep -a "^Enregistrements lus\|erronés" "$work/out.txt" | sed 's/^/    /'
printf '%-52s %s\n' "peak, /dev/zero" "$(measure /dev/zero)"
grep -a "tri du fichier" "$work/out.txt" | sed 's/^/    /' || true

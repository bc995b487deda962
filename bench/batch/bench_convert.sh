#!/usr/bin/env bash
# Conversion benchmark. Prints, from one run on this machine:
#  - for RECORDS records (1,000,000 by default): the wall time of
#    `orbal-cli convert` and of `LC_ALL=C sort -u -k1.23,1.42 -o FILE` on the
#    same file, run after each other BENCH_RUNS times (3), each run's ratio
#    and the median ratio (target: at most 0.40), then where the conversion's
#    time goes, stage by stage (bench_convert_stages);
#  - the peak resident memory of `orbal-cli convert` on BIG_RECORDS records
#    (3,000,000; target: at most 256 MiB);
#  - with BENCH_HUGE=N (25000000 for a national year; not run by default):
#    the same ratio on N records (target: at most 0.50), the peak memory
#    (target: at most 256 MiB) and the stage breakdown.
# With BENCH_OLD=<bin folder of another build>, that build's orbal-cli is
# timed in the same rounds and its peak memory taken, and every file
# measured is also converted by it, and the two runs' ANO-HOSP files,
# sorted files, reports (but for the date of the run) and printed counts are
# compared byte for byte: a faster conversion must give the same bytes.
#
# Input is varied (make_vidhosp): stay numbers of several shapes, repeats
# spread through the file, records in error, blank lines, CR LF and LF.
# With BENCH_DATA=<folder>, generated files are kept there and reused.
#
# Usage: bench/batch/bench_convert.sh [BUILD_DIR or its bin folder] [RECORDS] [BIG_RECORDS]
set -euo pipefail

source "$(dirname "$0")/bench_setup.sh"
records="${2:-1000000}"
big_records="${3:-3000000}"
runs="${BENCH_RUNS:-3}"
huge="${BENCH_HUGE:-0}"
old="${BENCH_OLD:-}"
data="${BENCH_DATA:-$work}"
bin="$(cd "$(dirname "$cli")" && pwd)"
for tool in make_vidhosp bench_convert_stages; do
  [[ -x "$bin/$tool" ]] || { echo "$bench_name: $bin/$tool not found; build the release preset first" >&2; exit 1; }
done
[[ -z $old || -x $old/orbal-cli ]] || { echo "$bench_name: $old/orbal-cli not found" >&2; exit 1; }

# The input of n records, generated once.
input() {
  local file="$data/vidhosp-$1.txt"
  [[ -s $file ]] || "$bin/make_vidhosp" "$1" "$file"
  echo "$file"
}

# Wall time of a command, in seconds.
wall_of() {
  /usr/bin/time -f "%e" -o "$work/t.txt" "$@"
  cat "$work/t.txt"
}

# The conversion's outputs in bin folder $1, without what differs from run
# to run (the date) or from build to build (the work folder), into folder $2.
keep_outputs() {
  mkdir -p "$2"
  cp "$1/tmp/anohosp.txt" "$1/tmp/vidhosp.srt" "$2/"
  grep -av "^DATE DE TRAITEMENT" "$1/tmp/loganohosp.txt" | sed "s|$(cd "$1" && pwd)/tmp/||" >"$2/report.txt"
}

# Converts file $1 with the old build too and compares the outputs with
# those the new build left.
compare_with_old() {
  [[ -n $old ]] || return 0
  # The key check value line is left out too: older builds do not print it.
  "$cli" convert "$1" | grep -av "^Date du traitement\|^Valeur de contr\|: /" >"$work/new.counts" || true
  keep_outputs "$bin" "$work/new"
  "$old/orbal-cli" convert "$1" | grep -av "^Date du traitement\|^Valeur de contr\|: /" >"$work/old.counts" || true
  keep_outputs "$old" "$work/old"
  cp "$work/new.counts" "$work/new/counts.txt"
  cp "$work/old.counts" "$work/old/counts.txt"
  local same=yes f
  for f in anohosp.txt vidhosp.srt report.txt counts.txt; do
    cmp -s "$work/old/$f" "$work/new/$f" || { same=no; echo "    differs from the old build: $f"; }
  done
  echo "    old and new builds byte-identical (ANO-HOSP, sorted file, report, counts): $same"
  rm -rf "$work/old" "$work/new"
}

# Interleaved runs of sort and the conversion on file $1 (and of the old
# build's conversion, with BENCH_OLD); prints each run and the median ratios.
ratio_runs() {
  local file="$1" target="$2" i s c o ratios=() oldRatios=()
  cat "$file" >/dev/null  # every run reads it from the page cache
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 1; i <= runs; i++)); do
    s=$(wall_of env LC_ALL=C sort -u -k1.23,1.42 -o "$work/sorted.txt" "$file")
    c=$(wall_of sh -c '"$1" convert "$2" >/dev/null' _ "$cli" "$file")
    ratios+=("$(awk -v c="$c" -v s="$s" 'BEGIN { printf "%.3f", (s > 0 ? c / s : 0) }')")
    printf '  run %d: sort %7.2f s   convert %7.2f s   ratio %s' "$i" "$s" "$c" "${ratios[-1]}"
    if [[ -n $old ]]; then
      o=$(wall_of sh -c '"$1" convert "$2" >/dev/null' _ "$old/orbal-cli" "$file")
      oldRatios+=("$(awk -v c="$o" -v s="$s" 'BEGIN { printf "%.3f", (s > 0 ? c / s : 0) }')")
      printf '   old build %7.2f s   ratio %s' "$o" "${oldRatios[-1]}"
    fi
    echo
  done
  rm -f "$work/sorted.txt"
  printf '  median ratio convert / sort: %s   (target <= %s)\n' "$(median "${ratios[@]}")" "$target"
  [[ -z $old ]] || printf '  median ratio, old build:     %s\n' "$(median "${oldRatios[@]}")"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Peak resident memory in MiB of the conversion of file $1 by orbal-cli $2.
peak_memory() {
  /usr/bin/time -v -o "$work/time.txt" "${2:-$cli}" convert "$1" >/dev/null
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); printf "%.1f", $2 / 1024 }' "$work/time.txt"
}

stages() {
  echo "stages of one conversion (process-wide figures over each stage):"
  "$bin/bench_convert_stages" "$1" | sed 's/^/  /'
}

file=$(input "$records")
echo "== $records records, $(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }') MiB"
ratio_runs "$file" 0.40
stages "$file"
compare_with_old "$file"

echo
file=$(input "$big_records")
echo "== $big_records records"
printf '  peak memory, orbal-cli convert: %s MiB (target <= 256)\n' "$(peak_memory "$file")"
[[ -z $old ]] || printf '  peak memory, old build:         %s MiB\n' "$(peak_memory "$file" "$old/orbal-cli")"
compare_with_old "$file"

if ((huge > 0)); then
  echo
  file=$(input "$huge")
  echo "== $huge records, $(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1048576 }') MiB"
  runs="${BENCH_HUGE_RUNS:-1}" ratio_runs "$file" 0.50
  printf '  peak memory, orbal-cli convert: %s MiB (target <= 256)\n' "$(peak_memory "$file")"
  [[ -z $old ]] || printf '  peak memory, old build:         %s MiB\n' "$(peak_memory "$file" "$old/orbal-cli")"
  stages "$file"
  compare_with_old "$file"
fi

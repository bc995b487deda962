#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ with clang and runs each for a
# while on a corpus seeded from the demo key images and the test fixtures.
# Prints, per target, its executions and its findings; exits non-zero when
# any target found something (the input is kept under BUILD_DIR/findings).
#
#   bash scripts/fuzz.sh [SECONDS] [BUILD_DIR]     (10 s each, build-fuzz)
#
# Corpora stay in BUILD_DIR/corpus, so that later runs start where the last
# one stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
build=${2:-build-fuzz}

source scripts/packages.sh
install_packages clang libclang-rt-dev
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# Only the build's errors are shown: a target that does not build is a failure.
cmake --build "$build" -j2 > "$build/build.log" 2>&1 || { grep -E "error|FAILED" "$build/build.log" >&2; exit 1; }

corpus=$build/corpus
mkdir -p "$build/findings"
seed() {  # target file bytes...
  mkdir -p "$corpus/$1"
  printf '%s' "$3" > "$corpus/$1/$2"
}
for target in fuzz_key_image fuzz_key_image_reader; do
  mkdir -p "$corpus/$target"
  cp keys/demo/share*.image "$corpus/$target/"
done
# Requests: whole records of the fixtures, their identity part, the
# shortest identity request, and a record with its CR LF.
n=0
while IFS= read -r line; do
  line=${line%$'\r'}
  n=$((n + 1))
  seed fuzz_request "full$n" "${line:0:85}"
  seed fuzz_request "identity$n" "${line:0:42}"
  seed fuzz_request "short$n" "${line:0:23}"
  seed fuzz_request "crlf$n" "${line:0:85}"$'\r\n'
done < <(cat tests/fixtures/batch/duplicates_lf.txt tests/fixtures/batch/ctrl_z.txt)
profile=$'FORCECREATEOUTPUT(TRUE)\r\nFILETYPE(DELIMITED,"0x00","0x0D,0x0A")\r\nKEY(String,ASC,0,22,0)\r\nFILTER(DUPLICATES,KEYS)\r\n'
seed fuzz_sort_profile conversion "$profile"
# The sort's input: key offset, key length (0: the default), budget choice,
# then the file.
for fixture in tests/fixtures/batch/duplicates_lf.txt tests/fixtures/batch/duplicates_crlf.txt tests/fixtures/batch/ctrl_z.txt; do
  mkdir -p "$corpus/fuzz_sort"
  for budget in '\000' '\001'; do
    { printf '\026\000'"$budget"; cat "$fixture"; } > "$corpus/fuzz_sort/$(basename "$fixture" .txt)-$(printf "$budget" | od -An -tu1 | tr -d ' ')"
  done
done

# orbal.par as the program writes it, one with a long address list, and
# the demo authority's manifest.
seed fuzz_parameter_file written $'[G\xe9n\xe9ral]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=2\r\nIP1=192.168.1.10\r\nIP2=10.0.0.5\r\n[Local]\r\nDateTt=05/09/2006 14:03:07\r\n'
seed fuzz_parameter_file list "$(printf '[IP Autorises]\r\nNombreIP=0x40\r\n'; for i in $(seq 1 64); do printf 'ip%d=10.0.0.%d\r\n' $i $i; done)"
mkdir -p "$corpus/fuzz_json"
cp keys/demo/authority.json "$corpus/fuzz_json/"

status=0
for bin in "$build"/bin/fuzz_*; do
  name=$(basename "$bin")
  mkdir -p "$corpus/$name"
  log=$build/findings/$name.log
  if "$bin" "$corpus/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$name-" >"$log" 2>&1; then
    found=0
  else
    found=1
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "$name: seconds=$seconds executions=${runs:-?} findings=$found"
  if ((found)); then tail -n 30 "$log" >&2; fi
done
exit $status

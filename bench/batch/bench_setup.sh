# Sourced by the conversion benchmarks: finds orbal-cli in the build given as
# the script's first argument (build/release by default, or its bin folder,
# where the key image is), installs /usr/bin/time if missing, and makes a work folder
# removed on exit. Sets here, cli and work.
here="$(cd "$(dirname "$0")" && pwd)"
bench_build="${1:-$(cd "$here/../.." && pwd)/build/release}"
cli="$bench_build/bin/orbal-cli"
[[ -x "$bench_build/orbal-cli" ]] && cli="$bench_build/orbal-cli"
bench_name="$(basename "$0" .sh)"
[[ -x "$cli" ]] || { echo "$bench_name: $cli not found; build the release preset first" >&2; exit 1; }
# /usr/bin/time gives the peak memory.
source "$here/../../scripts/packages.sh"
install_packages time python3
work="$(mktemp -d "${TMPDIR:-/tmp}/orbal-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR for SECONDS, all at once, each on its
# own seed folder, and prints how many inputs each ran. Exits non-zero when a
# target found a crash, a leak, a hang or a sanitizer report (its reproducer
# is left in BUILD_DIR/fuzz-findings/<target>/).
set -euo pipefail
build=$(cd "${1:?usage: fuzz.sh BUILD_DIR SECONDS}" && pwd)
seconds=${2:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
shared=$(cd "$root/.." && pwd)/shared
seeds="$build/fuzz-seeds"
findings="$build/fuzz-findings"
rm -rf "$seeds"
mkdir -p "$seeds" "$findings"

# Seeds: report JSON from the fixtures and the corpus, packages from the
# corpus, and a few texts of each other kind.
mkdir -p "$seeds/json" "$seeds/pbix" "$seeds/paths" "$seeds/versions" "$seeds/connections"
i=0
while IFS= read -r -d '' f; do
  [ "$(stat -c %s "$f")" -le 262144 ] || continue
  cp "$f" "$seeds/json/$i.json"; i=$((i + 1))
  [ $i -lt 3000 ] || break
done < <(find "$root/tests/fixtures" "$shared/corpus" -name '*.json' -print0 2>/dev/null)
while IFS= read -r -d '' f; do
  [ "$(stat -c %s "$f")" -le 4194304 ] && cp "$f" "$seeds/pbix/$(basename "$f")"
done < <(find "$shared/corpus" \( -name '*.pbix' -o -name '*.pbit' \) -print0 2>/dev/null)
printf 'Sales.Report/Overview.Page/Chart.Visual' > "$seeds/paths/1"
printf 'dir/Sales.pbix/Page 1.Page/v.Visual/title.text' > "$seeds/paths/2"
printf '2.9.0' > "$seeds/versions/1"
printf 'https://developer.microsoft.com/json-schemas/fabric/item/report/definition/visualContainer/2.9.0/schema.json' > "$seeds/versions/2"
printf 'Data Source="powerbi://api.powerbi.com/v1.0/myorg/Sales%%20Team";initial catalog="Sales";integrated security=ClaimsToken;semanticmodelid=0d0c;access mode=readonly' > "$seeds/connections/1"

cp -r "$root/fuzz/corpus/bpa_expression" "$seeds/bpa_expression"
cp -r "$root/fuzz/corpus/arrow_ipc" "$seeds/arrow_ipc"
mkdir -p "$seeds/batch_spec"
cp "$root"/data/schemas/batch/v2/examples/*.json "$seeds/batch_spec/"

declare -A corpus=(
  [fuzz_json_reader]=json [fuzz_validator]=json [fuzz_object_path]=paths
  [fuzz_versions]=versions [fuzz_connection_string]=connections [fuzz_pbix_extract]=pbix
  [fuzz_bpa_expression]=bpa_expression [fuzz_arrow_ipc]=arrow_ipc [fuzz_batch_spec]=batch_spec
)
export RAVOK_DATA_DIR="$build/data"
pids=()
for target in "${!corpus[@]}"; do
  [ -x "$build/$target" ] || { echo "fuzz: $build/$target is missing" >&2; exit 2; }
  work="$build/fuzz-work/$target"
  rm -rf "$work"; mkdir -p "$work" "$findings/$target"
  ( cd "$work" && "$build/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 \
      -artifact_prefix="$findings/$target/" "$work" "$seeds/${corpus[$target]}" > "$work/log" 2>&1 ) &
  pids+=("$!:$target")
done
status=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*}; target=${entry#*:}
  if wait "$pid"; then result=clean; else result=FAILED; status=1; fi
  runs=$(grep -oE 'Done [0-9]+ runs' "$build/fuzz-work/$target/log" | tail -1 || true)
  echo "$target: $result (${runs:-no summary}; log: $build/fuzz-work/$target/log)"
done
exit $status

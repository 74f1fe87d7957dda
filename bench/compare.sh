#!/usr/bin/env bash
# Reads and validates one large generated report with ravok, Python's json and
# Debian's python3-jsonschema, in one run, and prints the figures and ratios;
# then compares the start-up of `ravok --version` with /bin/true.
#
#   bench/compare.sh [BUILD_DIR]      (default: build; run `make build` first)
#
# python3-jsonschema is installed here, with apt, only for this comparison: the
# build never needs it. Python is always /usr/bin/python3, never another one
# found on PATH.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
SHARED="${RAVOK_SHARED_DIR:-$ROOT/../shared}"
FIGURES="$BUILD/ravok_report_figures"
PY=/usr/bin/python3
REPEAT="${REPEAT:-10}"
THREADS="${THREADS:-$(nproc)}"

for tool in "$FIGURES" "$BUILD/ravok"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build first (make build)" >&2; exit 2; }
done
if ! "$PY" -c 'import jsonschema' 2>/dev/null; then
  echo "installing python3-jsonschema (for this comparison only)" >&2
  SUDO=""; [[ "$(id -u)" == 0 ]] || SUDO=sudo
  $SUDO apt-get install -y --no-install-recommends python3-jsonschema >/dev/null
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export RAVOK_DATA_DIR="${RAVOK_DATA_DIR:-$BUILD/data}"
export HOME="$WORK/home" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data"

value() { sed -n "s/^$1=//p"; }

echo "== report"
"$FIGURES" generate "$WORK" --corpus "$SHARED/corpus" | tee "$WORK/generate.txt"
REPORT="$(value report < "$WORK/generate.txt")"
BYTES="$(value bytes < "$WORK/generate.txt")"
"$FIGURES" files "$REPORT" > "$WORK/files.txt"

echo "== parse only and validate-all on one thread, taken in turns (best of $REPEAT each)"
"$FIGURES" turns "$REPORT" --repeat "$REPEAT" | tee "$WORK/ours_turns.txt"
grep -E '^(files|top_level_members|parse_seconds)=' "$WORK/ours_turns.txt" > "$WORK/ours_parse.txt"
grep -E '^validate_seconds=' "$WORK/ours_turns.txt" > "$WORK/ours_one.txt"
"$PY" - "$WORK/files.txt" "$REPEAT" > "$WORK/py_parse.txt" <<'PYEOF'
import json, sys, time
files = open(sys.argv[1], encoding="utf-8").read().splitlines()
best = float("inf")
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    for name in files:
        with open(name, "rb") as f:
            json.loads(f.read().decode("utf-8-sig"))
    best = min(best, time.perf_counter() - start)
print(f"python_json_seconds={best}")
PYEOF
cat "$WORK/py_parse.txt"

echo "== validate all, $THREADS threads"
"$FIGURES" validate "$REPORT" --threads "$THREADS" --repeat "$REPEAT" | tee "$WORK/ours_pool.txt"
"$FIGURES" same "$REPORT" --threads "$THREADS" | tee "$WORK/same.txt"
"$PY" - "$WORK/files.txt" "$SHARED/schemas" > "$WORK/py_validate.txt" <<'PYEOF'
import json, os, sys, time
import jsonschema
files = open(sys.argv[1], encoding="utf-8").read().splitlines()
root = sys.argv[2]
prefix = "https://developer.microsoft.com/json-schemas/"
store = {}
for folder, _, names in os.walk(os.path.join(root, "fabric")):
    for name in names:
        if name.endswith(".json"):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                schema = json.loads(f.read().decode("utf-8-sig"))
            store[prefix + os.path.relpath(path, root).replace(os.sep, "/")] = schema
            # Embedded copies name another address in "$id" than their file's.
            if isinstance(schema, dict) and isinstance(schema.get("$id"), str):
                store.setdefault(schema["$id"].split("#")[0], schema)
validators = {}
def validator_for(url):
    if url not in validators:
        schema = store[url]
        resolver = jsonschema.RefResolver(base_uri=url, referrer=schema, store=store)
        validators[url] = jsonschema.Draft7Validator(schema, resolver=resolver)
    return validators[url]
start = time.perf_counter()
validated = errors = skipped = 0
for name in files:
    with open(name, "rb") as f:
        doc = json.loads(f.read().decode("utf-8-sig"))
    url = doc.get("$schema") if isinstance(doc, dict) else None
    if not isinstance(url, str) or url not in store:
        skipped += 1
        continue
    validated += 1
    errors += sum(1 for _ in validator_for(url).iter_errors(doc))
print(f"jsonschema_validated_files={validated}\njsonschema_skipped_files={skipped}\njsonschema_errors={errors}")
print(f"jsonschema_seconds={time.perf_counter() - start}")
PYEOF
cat "$WORK/py_validate.txt"

echo "== start-up (median of 20 runs of each, taken in turns)"
"$FIGURES" startup 20 "$BUILD/ravok" --version --versus /bin/true > "$WORK/start.txt"
OURS_START="$(value median_seconds < "$WORK/start.txt")"
TRUE_START="$(value versus_median_seconds < "$WORK/start.txt")"
OURS_CPU="$(value median_cpu_seconds < "$WORK/start.txt")"
TRUE_CPU="$(value versus_median_cpu_seconds < "$WORK/start.txt")"
echo "ravok_version_seconds=$OURS_START (processor $OURS_CPU)"
echo "bin_true_seconds=$TRUE_START (processor $TRUE_CPU)"
echo "load_average=$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

PARSE="$(value parse_seconds < "$WORK/ours_parse.txt")"
PYJSON="$(value python_json_seconds < "$WORK/py_parse.txt")"
ONE="$(value validate_seconds < "$WORK/ours_one.txt")"
POOL="$(value validate_seconds < "$WORK/ours_pool.txt")"
RSS="$(value peak_rss_kib < "$WORK/ours_pool.txt")"
RSS_BEFORE="$(value rss_before_kib < "$WORK/ours_pool.txt")"
JS="$(value jsonschema_seconds < "$WORK/py_validate.txt")"
echo "== ratios"
awk -v parse="$PARSE" -v pyjson="$PYJSON" -v one="$ONE" -v pool="$POOL" -v js="$JS" -v rss="$RSS" \
    -v before="$RSS_BEFORE" -v bytes="$BYTES" -v ours="$OURS_START" -v tru="$TRUE_START" -v ocpu="$OURS_CPU" \
    -v tcpu="$TRUE_CPU" -v threads="$THREADS" 'BEGIN {
  printf "python json / ours, parse only:              %.2fx (goal >= 2)\n", pyjson / parse
  printf "ours validate-all 1 thread / ours parse:      %.2fx (goal <= 1.5)\n", one / parse
  printf "jsonschema / ours validate-all, %d threads:   %.1fx (goal >= 100)\n", threads, js / pool
  printf "jsonschema / ours validate-all, 1 thread:     %.1fx\n", js / one
  printf "peak memory of validate-all / report bytes:   %.2fx (goal <= 4; the whole process: libraries, schemas)\n", rss * 1024 / bytes
  printf "  the same less the process before the run:   %.2fx\n", (rss - before) * 1024 / bytes
  printf "ravok --version / /bin/true, median wall:     %.2fx (goal <= 3)\n", ours / tru
  printf "ravok --version / /bin/true, median processor: %.2fx\n", ocpu / tcpu
}'

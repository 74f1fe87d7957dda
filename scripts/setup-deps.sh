#!/usr/bin/env bash
# Installs the Debian packages the build and tests need. Does nothing when all
# are present; runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config make git ccache
  nlohmann-json3-dev
  libicu-dev
  libre2-dev
  libcurl4-openssl-dev
  libssl-dev
  libsecret-1-dev gnome-keyring dbus-bin
  libzip-dev zlib1g-dev
  libpugixml-dev
  libcli11-dev
  libfmt-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  json-schema-test-suite
)
# `--fuzz`: also what the fuzzing build needs (clang and its libFuzzer runtime).
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The core visual catalog data comes from npm; npm itself only when the
# machine has none (node's own distribution brings one).
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-deps: installing ${missing[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Microsoft's core visual catalog, pinned by version and integrity in the lock
# file; `npm ci` refuses a package whose hash differs. The build copies its
# JSON files into the data folder.
catalog_dir="$(cd "$(dirname "$0")" && pwd)/core_visual_catalog"
catalog_pkg="$catalog_dir/node_modules/@microsoft/powerbi-core-visual-schema/package.json"
if [ ! -f "$catalog_pkg" ] || ! grep -q '"version": "0.1.1"' "$catalog_pkg"; then
  echo "setup-deps: installing the core visual catalog" >&2
  if ! (cd "$catalog_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2); then
    echo "setup-deps: the core visual catalog could not be installed; the build ships none" >&2
  fi
fi

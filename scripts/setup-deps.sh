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

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"

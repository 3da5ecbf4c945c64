#!/usr/bin/env bash
# Installs what the fuzz build needs beyond the normal build (make fuzz only): Debian's clang
# and its runtime libraries, which hold libFuzzer and the sanitizers. Only what is missing.
set -euo pipefail
"$(dirname "$0")/install-deps.sh"
pkgs=(clang libclang-rt-dev)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

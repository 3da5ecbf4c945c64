#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those that are missing; then the
# Python library the embedded interpreter needs beside the program (RestrictedPython, from
# PyPI: Debian's release is too old for the interpreter it ships).
#   scripts/install-deps.sh [build folder]    (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
pkgs=(g++ cmake ninja-build make libgtest-dev libgmock-dev libbenchmark-dev ccache
      libtomlplusplus-dev liblz4-dev zlib1g-dev python3-dev python3-pip)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# pylibs/ beside the program (build/bin) is on the embedded interpreter's module search path.
# The system interpreter installs it: the engine embeds the system's libpython.
version=9.0
pylibs="$build/bin/pylibs"
python=/usr/bin/python3
[ -x "$python" ] || python="$(command -v python3)"
if ! PYTHONPATH="$pylibs" PYTHONNOUSERSITE=1 "$python" -S -c \
    "import sys, importlib.metadata as m, RestrictedPython; sys.exit(m.version('RestrictedPython') != '$version')" \
    >/dev/null 2>&1; then
    echo "installing: RestrictedPython $version into $pylibs"
    rm -rf "$pylibs"
    mkdir -p "$build/bin"
    "$python" -m pip install -q --disable-pip-version-check --no-warn-script-location \
        --no-cache-dir --root-user-action=ignore --target "$pylibs" "RestrictedPython==$version"
fi

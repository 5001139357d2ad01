#!/usr/bin/env bash
# Sets the machine up, builds the program and its sample data folder, and starts it.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
# Compiler-cache entries name sources relative to the build folder, so every checkout shares them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
./tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
./build/release/tools/provision >/dev/null || echo "run: the store could not be seeded; the program starts without those values" >&2
exec ./build/release/bin/velotrek "$@"

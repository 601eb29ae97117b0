#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program. When the port that Tevra.cfg names
# has no device yet (no "COM<n>" entry beside the program), the simulated instrument is started
# and linked there, so every operation can be tried without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/default
port=$(tr -d '\r' < "$bin/Tevra.cfg" | sed -n 's/^PTN *= *\([0-9][0-9]*\) *$/\1/p' | tail -n 1)
port=${port:-1}
sim_pid=""
if [ ! -e "$bin/COM$port" ] && [ -x "$bin/tools/instrument-sim/tevra3-instrument-sim" ]; then
    "$bin/tools/instrument-sim/tevra3-instrument-sim" --dir "$bin" --port "$port" --records 50 \
        >/dev/null &
    sim_pid=$!
    trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "$bin/COM$port" ] && break; sleep 0.1; done
    echo "Simulated instrument linked as $bin/COM$port"
fi

"$bin/tevra3"

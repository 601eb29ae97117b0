#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, which fails on any report. The normal build
# is also packaged and the package checked.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

for preset in default asan; do
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    echo "== $preset: tests"
    ctest --preset "$preset"
    if [ "$preset" = default ]; then
        echo "== $preset: package"
        scripts/check-package.sh "build/$preset"
    fi
done

#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: a normal build, then a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, which fails on any report. The normal build
# is also packaged and the package checked. Last, the fuzz targets are built with clang and each
# runs briefly over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
# The archive's suite runs against a PostgreSQL cluster it starts itself; here, where the server
# was just installed, its absence is a failure rather than a skip.
export TEVRA_REQUIRE_POSTGRES=1

for preset in default asan; do
    echo "== $preset: build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    echo "== $preset: tests"
    ctest --preset "$preset"
    if [ "$preset" = default ]; then
        # Twenty command-line downloads with every kind of fault, checked run by run (about a
        # minute, half of it one silent instrument's echo wait).
        echo "== $preset: short soak"
        "build/$preset/tools/soak/tevra3-soak" --runs 20 --seed 2
        echo "== $preset: package"
        scripts/check-package.sh "build/$preset"
    fi
done

echo "== fuzz: build"
scripts/install-deps.sh clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
echo "== fuzz: short runs"
scripts/fuzz-check.sh build/fuzz

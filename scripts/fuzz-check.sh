#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build briefly: its seed corpus, then a few hundred mutations of
# it. A crash, a failed check, a sanitizer report or a leak fails the run. New inputs go to a
# scratch folder, so the corpus in the repository is never changed.
#   scripts/fuzz-check.sh [build folder, default build/fuzz] [runs per target, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
runs=${2:-300}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=0
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    name=${name#fuzz_}
    mkdir -p "$scratch/$name"
    # A target whose input is made of words (option names) has them in fuzz/<name>.dict.
    dict=()
    [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
    # -seed fixes the mutations, so a failure here repeats on the next run.
    if "$target" ${dict[@]+"${dict[@]}"} -runs="$runs" -seed=1 -max_total_time=20 -artifact_prefix="$scratch/$name/" \
        "$scratch/$name" "fuzz/corpus/$name" >"$scratch/$name.log" 2>&1; then
        printf '%-14s %s\n' "$name" "$(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$scratch/$name.log")"
    else
        echo "$name: FAILED"
        tail -n 40 "$scratch/$name.log"
        failed=1
    fi
done
exit $failed

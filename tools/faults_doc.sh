#!/usr/bin/env bash
# Rewrites docs/faults.md from a fresh run of the fault matrix.
# Usage: tools/faults_doc.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" -j "$(nproc)" --target kavik_tests kavik_host_tests
doc=$PWD/docs/faults.md
rm -f "$doc.new"
KAVIK_FAULTS_DOC="$doc.new" "$build/kavik_tests" --gtest_filter='Cells/FaultMatrix.*' --gtest_brief=1 || true
# Then the faults of the user and the host, from runs of the built programs.
KAVIK_FAULTS_DOC="$doc.new" "$build/kavik_host_tests" --gtest_filter='HostFaults.*' --gtest_brief=1 || true
mv "$doc.new" "$doc"
# The document must now pass its own checks.
"$build/kavik_tests" --gtest_filter='FaultMatrixDoc.*' --gtest_brief=1

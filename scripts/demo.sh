#!/usr/bin/env bash
# Builds everything and runs the built-in demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/cli/qfhost list
build/cli/qfhost demo

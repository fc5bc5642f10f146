#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything (libraries, host layer, command-line tool, tests,
# benchmarks) into build/. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh base
cmake -S . -B build -G Ninja -DQF_WERROR=ON "$@"
cmake --build build

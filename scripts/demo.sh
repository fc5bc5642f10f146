#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs the built-in demo: generates a short surround
# programme and stereo material, then runs the meter, the panner, the
# overload detector, an upmix, a splitter and the leveller on them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build/cli/qfhost list
echo
build/cli/qfhost demo build/demo

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps one wineserver running for a whole build or test run in PREFIX.
# Usage: wine-server.sh PREFIX start|stop
# Left to itself, the server exits as soon as its last client does, and a test
# starting in that moment fails at once with "recvmsg: Connection reset by
# peer" (seen on two-core machines running tests two at a time). A persistent
# server removes that race; stop it when the run is over.
set -euo pipefail
export WINEPREFIX="$1"
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
case "$2" in
  start)
    "$server" -w || true  # a server left from creating the prefix
    "$server" -p
    # Wine's own background processes (services, devices) start with the
    # first program and live as long as the server. Start them here, with
    # nothing of ours as their output: else they would keep open the pipes of
    # the first test program, and whoever reads those would wait for ever.
    WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$(command -v wine64 || echo /usr/lib/wine/wine64)" wineboot </dev/null >/dev/null 2>&1 || true
    ;;
  stop) "$server" -k 2>/dev/null || true ;;
  *) echo "wine-server.sh: start or stop" >&2; exit 2 ;;
esac

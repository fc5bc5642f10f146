#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows whether Ardour 7 (headless, its "None (Dummy)" backend) compensates the
# latency that a spectral plug-in of our LV2 bundle reports (one FFT size).
#
#   scripts/ardour-latency.sh [BUILD_DIR]      (default: build)
#
# A session with two mono tracks, each playing the same 3 s region with one
# click at sample 48000 (1.000 s at 48 kHz): "plug" runs Hollow4_6, "dry" runs
# nothing. The plug-in is inserted and the session saved; the session is then
# loaded again and each track exported alone over samples 0 to 144000, and the
# click is found in each export. Hollow4_6 puts a centred click in its C
# output; the plug track's panner is bypassed so that C reaches the first
# export channel unmixed. Set KEEP_TMP=1 to keep the temp dir (the session,
# the logs and the exports) for a look.
#
# Needs ardour7-lua (Debian's ardour package), sox and python3. Exit status:
# 0 compensated, 3 not compensated, 1 a step failed.
set -euo pipefail

NAME=Hollow4_6
URI="https://www.quillfen.com/lv2/$NAME"
RATE=48000
LENGTH=144000 # samples of the region and of each export
CLICK=48000   # sample of the click in the source

fail() {
    echo "ardour-latency: $*" >&2
    exit 1
}

build=${1:-build}
bundle="$build/lv2/quillfen.lv2"
command -v ardour7-lua >/dev/null || fail "ardour7-lua not found: install Debian's ardour package (Ardour 7)"
command -v sox >/dev/null || fail "sox not found"
command -v python3 >/dev/null || fail "python3 not found"
[ -f "$bundle/manifest.ttl" ] || fail "no LV2 bundle at $bundle: build first (cmake --build $build)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ardour-latency.XXXXXX")
trap '[ -n "${KEEP_TMP:-}" ] || rm -rf "$tmp"' EXIT
session="$tmp/latency" # Ardour names its folders after the session folder
# Ardour's user configuration and caches go into the temp dir too, so the
# person's own Ardour settings stay as they were.
export LV2_PATH
LV2_PATH=$(cd "$build/lv2" && pwd)
export XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$tmp/export"

# Runs one Lua step under ardour7-lua with a timeout; its log is shown on
# failure. A step is done when its script printed STEP-OK, which it does once
# all its work is saved or written, before closing the session. Ardour 7.3
# headless aborted here now and then ("free(): invalid pointer", "double free
# or corruption"), during an export or while closing, with or without a
# plug-in of ours in the session: a step that did not finish is run again, up
# to three times.
run_lua() { # step-name script
    local attempt status
    for attempt in 1 2 3; do
        status=0
        # In a subshell, so that the shell's own "Aborted" notice stays out of the output.
        (timeout 120 ardour7-lua "$2" >"$tmp/$1.log" 2>&1; exit $?) 2>/dev/null || status=$?
        grep -q "^STEP-OK$" "$tmp/$1.log" && return 0
        [ "$status" = 124 ] && break
        echo "ardour-latency: Ardour step '$1' ended with status $status before it was done (attempt $attempt of 3)" >&2
    done
    grep -v -e "call-slot" -e "^MIDI\|^MTC" -e "encoder is not available" "$tmp/$1.log" | tail -n 20 >&2 || true
    [ "$status" = 124 ] && fail "Ardour step '$1' timed out after 120 s (log above)"
    fail "Ardour step '$1' failed (log above)"
}

engine='
ARDOUR.config():set_hide_dummy_backend(false)
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
AudioEngine:set_sample_rate('$RATE')
assert(AudioEngine:start(false) == 0, "engine did not start")
'

# 1. The source: 3 s of silence with one click of 0.5 at sample CLICK, 16-bit
#    mono (0.5 is exact in 16 bits).
timeout 30 python3 - "$tmp/click.wav" "$RATE" "$LENGTH" "$CLICK" <<'EOF' || fail "could not write the click file"
import struct, sys, wave
path, rate, length, click = sys.argv[1], *map(int, sys.argv[2:])
frames = bytearray(2 * length)
struct.pack_into("<h", frames, 2 * click, 16384)
with wave.open(path, "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
EOF

# 2. An empty session with the two tracks.
cat >"$tmp/create.lua" <<EOF
$engine
assert(create_session("$session", "latency", $RATE), "could not create the session")
for _, name in ipairs({"plug", "dry"}) do
  local t = Session:new_audio_track(1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  assert(t:size() == 1, "could not add track " .. name)
end
Session:save_state("", false, false, false, false, false)
print("STEP-OK")
close_session()
EOF
run_lua create "$tmp/create.lua"

# 3. Headless Lua has no import: the click file goes into the session's audio
#    folder and the session file gets its Source, a whole-file Region and one
#    Region in each track's playlist. Ardour 7 writes times as "a" followed by
#    superclock ticks (282240000 per second); a length is "distance@position".
cp "$tmp/click.wav" "$session/interchange/latency/audiofiles/click.wav" || fail "no audio folder in the new session"
timeout 30 python3 - "$session/latency.ardour" "$RATE" "$LENGTH" <<'EOF' || fail "could not add the click region to the session file"
import re, sys
path, rate, length = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
ticks = length * (282240000 // rate)
xml = open(path).read()
counter = re.search(r'id-counter="(\d+)"', xml)
next_id = int(counter.group(1)) + 10
source = next_id

def region(rid, name, whole):
    return ('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="%d" import="0" '
            'external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
            'valid-transients="0" start="a0" length="a%d@a0" position="a0" sync-position="a0" ancestral-start="a0" '
            'ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" envelope-active="0" default-fade-in="0" '
            'default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%d" type="audio" '
            'first-edit="nothing" source-0="%d" master-source-0="%d" channels="1"/>' % (name, whole, ticks, rid, source, source))

def use_id():
    global next_id
    next_id += 1
    return next_id

for tag in ("<Sources/>", "<Regions/>"):
    if xml.count(tag) != 1:
        sys.exit("unexpected session file: no empty " + tag)
xml = xml.replace("<Sources/>", '<Sources>\n    <Source name="click.wav" type="audio" flags="" id="%d" captured-for="" '
                  'take-id="" channel="0" origin="" gain="1"/>\n  </Sources>' % source)
xml = xml.replace("<Regions/>", "<Regions>\n    %s\n  </Regions>" % region(use_id(), "click", 1))
xml, playlists = re.subn(r'<Playlist id="\d+"[^>]*/>',
                         lambda m: m.group(0)[:-2] + ">\n      " + region(use_id(), "click.1", 0) + "\n    </Playlist>", xml)
if playlists != 2:
    sys.exit("expected 2 empty playlists, found %d" % playlists)
xml = xml.replace(counter.group(0), 'id-counter="%d"' % (next_id + 10))
open(path, "w").write(xml)
EOF

# 4. Load it, connect the tracks, insert the plug-in and save. Exporting from
#    this same run gave either result here: Ardour updates its latency
#    compensation after a processor change from an event loop that a headless
#    script does not run on cue. A session loaded with the plug-in already in
#    it is compensated before it plays, as when a person opens a session.
cat >"$tmp/insert.lua" <<EOF
$engine
assert(load_session("$session", "latency"), "could not load the session")
local master = Session:master_out():input()
for _, name in ipairs({"plug", "dry"}) do
  local r = Session:route_by_name(name)
  assert(not r:isnil(), "track " .. name .. " missing")
  local n = 0
  for reg in r:to_track():playlist():region_list():iter() do
    assert(reg:position():samples() == 0 and reg:length():samples() == $LENGTH, "the click region did not load as written")
    n = n + 1
  end
  assert(n == 1, "expected one region on " .. name)
  -- Ardour connects new tracks to the master bus from another thread, which
  -- may not have happened before the session was saved: connect them here.
  for c = 0, 1 do
    local out, dest = r:output():audio(c), master:audio(c):name()
    if not out:connected_to(dest) then out:connect(dest) end
    assert(out:connected_to(dest), name .. " is not connected to " .. dest)
  end
end
local plug = Session:route_by_name("plug")
-- A run again after a crash may find the plug-in saved already.
if plug:nth_plugin(0):isnil() then
  local p = ARDOUR.LuaAPI.new_plugin(Session, "$URI", ARDOUR.PluginType.LV2, "")
  assert(not p:isnil(), "Ardour did not find $URI (LV2_PATH=$LV2_PATH)")
  assert(plug:add_processor_by_index(p, 0, nil, true) == 0, "could not insert the plug-in")
end
plug:panner_shell():set_bypassed(true)
Session:save_state("", false, false, false, false, false)
print("STEP-OK")
close_session()
EOF
run_lua insert "$tmp/insert.lua"

# 5. Load the session again and export one track (the other muted); one
#    Ardour run per export.
export_track() { # track muted-track
    cat >"$tmp/export-$1.lua" <<EOF
$engine
assert(load_session("$session", "latency"), "could not load the session")
local plug = Session:route_by_name("plug")
local p = plug:nth_plugin(0)
assert(not p:isnil() and p:display_name() == "$NAME" and plug:nth_plugin(1):isnil(), "$NAME is not alone on the plug track")
print("LATENCY", p:signal_latency(), plug:signal_latency())
Session:route_by_name("$2"):mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
local e = Session:simple_export()
e:set_name("$1")
e:set_folder("$tmp/export")
e:set_range(0, $LENGTH)
assert(e:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
assert(e:run_export(), "the export failed")
print("STEP-OK")
close_session()
EOF
    run_lua "export-$1" "$tmp/export-$1.lua"
}
export_track plug dry
export_track dry plug
read -r latency route_latency < <(sed -n 's/^LATENCY[[:space:]]*//p' "$tmp/export-plug.log")

# 6. Where the click lands: the loudest sample of the first channel.
click_at() {
    timeout 30 python3 - "$1" <<'EOF' || fail "could not read $1"
import struct, subprocess, sys
raw = subprocess.check_output(["sox", sys.argv[1], "-t", "raw", "-e", "signed", "-b", "32", "-", "remix", "1"])
s = struct.unpack("<%di" % (len(raw) // 4), raw)
peak = max(range(len(s)), key=lambda i: abs(s[i]))
print(peak if abs(s[peak]) > 2**28 else "none")
EOF
}
src=$(click_at "$tmp/click.wav")
plug=$(click_at "$tmp/export/plug.wav")
dry=$(click_at "$tmp/export/dry.wav")
[ "$src" = "$CLICK" ] || fail "the click is at sample $src of the source, expected $CLICK"
if [ "$plug" = none ] || [ "$dry" = none ]; then
    fail "no click in an export (plug track: $plug, dry track: $dry)"
fi
echo "Ardour reports a latency of $latency samples for $NAME and $route_latency for its track;" \
    "the track without it has the click at sample $dry."
if [ "$plug" = "$src" ] && [ "$dry" = "$src" ]; then
    echo "Ardour compensates the latency of $NAME: the click lands at sample $plug of the export, as in the source (sample $src)"
    exit 0
fi
echo "Ardour does NOT compensate the latency of $NAME: off by $((plug - src)) samples" \
    "(click at sample $plug of the export, sample $src in the source)"
exit 3

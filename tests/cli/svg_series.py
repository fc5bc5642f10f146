#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the number of data series in a qfhost plot: the stroked paths with
round line caps (every series is one, nothing else has them). With
--speakers (an upmix map) also the number of speakers: the stroked paths
with a bevelled line join. Exits 1 when the file is not well-formed XML or
its root is not an SVG element."""
import sys
import xml.etree.ElementTree as ET

try:
    root = ET.parse(sys.argv[-1]).getroot()
except ET.ParseError as e:
    print(f"not XML: {e}", file=sys.stderr)
    sys.exit(1)
if root.tag.rsplit('}', 1)[-1] != 'svg':
    print(f"root element is {root.tag}, not svg", file=sys.stderr)
    sys.exit(1)


def round_caps(e):
    style = {k.strip(): v.strip() for k, v in (p.split(':', 1) for p in e.get('style', '').split(';') if ':' in p)}
    return e.get('stroke-linecap', style.get('stroke-linecap')) == 'round' and style.get('stroke', e.get('stroke', 'none')) != 'none'


def bevel_joins(e):
    style = {k.strip(): v.strip() for k, v in (p.split(':', 1) for p in e.get('style', '').split(';') if ':' in p)}
    return e.get('stroke-linejoin', style.get('stroke-linejoin')) == 'bevel'


paths = [e for e in root.iter() if e.tag.rsplit('}', 1)[-1] == 'path']
series = sum(1 for e in paths if round_caps(e))
if '--speakers' in sys.argv[1:-1]:
    print(series, sum(1 for e in paths if bevel_joins(e)))
else:
    print(series)

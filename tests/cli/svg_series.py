#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the number of data series in a qfhost plot: the stroked paths with
round line caps (every series is one, nothing else has them). With
--speakers (an upmix map) also the number of speakers: the stroked paths
with a bevelled line join. Exits 1 when the file is not well-formed XML or
its root is not an SVG element.

With --lines (svg_series.py --lines FILE): instead one line per series in
document order, "series", its stroke colour, then its drawn lines, each a run
of points x,y (pixels) separated by spaces and the runs by " | " (a gap in the
series starts a new run; the dots drawn at the points are left out); then
one line per dashed path (the reference lines and their legend swatches),
"dashed" and the same."""
import re
import sys
import xml.etree.ElementTree as ET

lines_mode = sys.argv[1] == '--lines'
path = sys.argv[-1]
try:
    root = ET.parse(path).getroot()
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


def runs(d):
    """The M/L polylines of a path's data; sub-paths with curves (dots) are left out."""
    found = []
    for sub in re.split(r'(?=M)', d):
        if not sub.strip() or 'C' in sub:
            continue
        numbers = [float(n) for n in re.findall(r'-?[0-9.]+(?:e-?[0-9]+)?', sub)]
        found.append(list(zip(numbers[0::2], numbers[1::2])))
    return found


def stroke(e):
    style = {k.strip(): v.strip() for k, v in (p.split(':', 1) for p in e.get('style', '').split(';') if ':' in p)}
    return style.get('stroke', e.get('stroke', '')).replace(' ', '')


def dashed(e):
    return 'stroke-dasharray' in e.get('style', '') or e.get('stroke-dasharray') is not None


paths = [e for e in root.iter() if e.tag.rsplit('}', 1)[-1] == 'path']
series = [e for e in paths if round_caps(e)]
if '--speakers' in sys.argv[1:-1]:
    print(len(series), sum(1 for e in paths if bevel_joins(e)))
elif not lines_mode:
    print(len(series))
else:
    for kind, chosen in (('series', series), ('dashed', [e for e in paths if dashed(e)])):
        for e in chosen:
            drawn = ' | '.join(' '.join(f'{x:g},{y:g}' for x, y in run) for run in runs(e.get('d', '')))
            print(f'{kind} {stroke(e)} {drawn}')

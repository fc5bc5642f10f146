// SPDX-License-Identifier: GPL-3.0-or-later
// What the Turtle tells of a plan's ports beyond their type, name and
// record range: the range each output can take, by the rule of the plug-in
// that writes it, and the port properties of the inputs.
#pragma once

#include "Plan.h"

namespace quillfen::lv2 {

// Sets the range of the control outputs that their records do not bound:
// the FFT Delay over the offered FFT shapes, the derived Rear Width by its
// plug-in's rule, the latency 0 .. the largest FFT size. (The read-outs get
// theirs, -110 .. meterCeilingDb(), where their ports are made.)
void setOutputRanges(Plan& plan, const PluginHost& host);

// Marks the inputs: every control input has strict bounds (the adapter
// clamps a Real to its record's range and takes the nearest item or shape,
// so a value beyond the range does only what the bound does); the STFT
// shape's offered values double from one to the next, so they are
// logarithmic. No Real control is: angles and widths are heard in equal
// steps, the humidities and the ratio are shares, and dB is already a
// logarithmic unit.
void setInputProperties(Plan& plan);

// dB: the largest finite figure a meter read-out shows, that of a sample of
// the largest float magnitude (770.6). An infinite sample reads +inf, a NaN
// nan: no range holds those.
float meterCeilingDb();

}  // namespace quillfen::lv2

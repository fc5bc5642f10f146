// SPDX-License-Identifier: GPL-3.0-or-later
// How many cores qfhost may use, and how it spreads a spectral render's
// analysis over them.
#pragma once

namespace quillfen::cli {

// The cores this process may run on (its CPU affinity on Linux, as taskset
// sets it), at least 1.
int availableCores();

// Threads, the calling one included, that analyse `channels` input channels
// of a spectral render: the render's three stages (reading and analysis,
// the plug-in, resynthesis and writing) take a core each, so one channel
// per core beyond the other two, and all in turn on the calling thread when
// none is free.
int channelWorkers(int channels);

}  // namespace quillfen::cli

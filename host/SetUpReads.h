// SPDX-License-Identifier: GPL-3.0-or-later
// The reads of a host's set-up sequence that qfhost's Instance and the LV2
// adapter's PluginHost share: port counts and names, parameter records and
// list items, each through the instance's dispatcher entry. [main thread]
//
// The two hosts meet a plug-in that announces an implausible count
// differently, on purpose: qfhost refuses the instance with a HostError
// (`Implausible::Throw`), the LV2 adapter reads what fits in 0 .. 4096
// (`Implausible::Clamp`), as it may throw nothing into its LV2 host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../frame/HostRecords.h"

namespace quillfen::host {

enum class Implausible { Throw, Clamp };

// A fixed text slot that a plug-in wrote, up to its NUL; never past `size`.
std::string slotText(const char* slot, std::size_t size);

// counts[output][PortKind] as the plug-in reports them; a negative count is 0.
void readPortCounts(plogue::biduleSDK::PluginHandle* handle, uint32_t (&counts)[2][4]);

// The names of every input (or output) port, kinds in PortKind order. `who`
// names the instance in an error.
std::vector<std::string> readPortNames(plogue::biduleSDK::PluginHandle* handle, bool output, Implausible how,
                                       const std::string& who);

// The parameter records in the plug-in's record order, zeroed before the
// plug-in fills them; name and units always end in a NUL.
std::vector<plogue::biduleSDK::ParameterInfo> readParameterInfos(plogue::biduleSDK::PluginHandle* handle,
                                                                 Implausible how, const std::string& who);

// The items of a List record (at most 4096). With `guarded`, 16 guard slots
// follow the announced count, and a plug-in that writes into them makes a
// HostError; without, the slots are exactly the announced count.
std::vector<std::string> readListItems(plogue::biduleSDK::PluginHandle* handle,
                                       const plogue::biduleSDK::ParameterInfo& record, bool guarded,
                                       const std::string& who);

// The names of the ports of one kind among `names` (every kind's, in
// PortKind order, `counts` ports of each); a port without a name is numbered
// from "1" within its kind.
std::vector<std::string> portNamesOf(const std::vector<std::string>& names, const uint32_t (&counts)[4],
                                     plogue::biduleSDK::PortKind kind);

}  // namespace quillfen::host

// SPDX-License-Identifier: GPL-3.0-or-later
#include "SetUpReads.h"

#include <algorithm>
#include <cstring>

#include "BiduleHost.h"

namespace quillfen::host {

using namespace plogue::biduleSDK;

namespace {

constexpr int32_t kMostSlots = 4096;
constexpr unsigned char kGuardByte = 0xAB;
constexpr int32_t kGuardSlots = 16;

void dispatch(PluginHandle* handle, int32_t opcode, void* data, int32_t* value) {
    handle->dispatch(handle, opcode, data, value);
}

int32_t plausible(int32_t count, Implausible how, const std::string& who, const char* what) {
    if (how == Implausible::Clamp) return std::clamp(count, 0, kMostSlots);
    if (count < 0 || count > kMostSlots) throw HostError(who + ": implausible " + what + " count");
    return count;
}

}  // namespace

std::string slotText(const char* slot, std::size_t size) {
    std::size_t length = 0;
    while (length < size && slot[length] != '\0') ++length;
    return std::string(slot, length);
}

void readPortCounts(PluginHandle* handle, uint32_t (&counts)[2][4]) {
    for (int kind = 0; kind < 4; ++kind) {
        for (int output = 0; output < 2; ++output) {
            int32_t value = 0;
            dispatch(handle, GetAudioInCount + 2 * kind + output, nullptr, &value);
            counts[output][kind] = static_cast<uint32_t>(std::max(value, 0));
        }
    }
}

std::vector<std::string> readPortNames(PluginHandle* handle, bool output, Implausible how, const std::string& who) {
    const int32_t opcode = output ? GetOutputNames : GetInputNames;
    int32_t total = 0;
    dispatch(handle, opcode, nullptr, &total);
    total = plausible(total, how, who, "port");
    std::vector<char> slots(kNameSlotSize * static_cast<std::size_t>(total), '\0');
    int32_t wanted = total;
    dispatch(handle, opcode, slots.data(), &wanted);
    std::vector<std::string> names;
    for (int32_t i = 0; i < total; ++i)
        names.push_back(slotText(&slots[kNameSlotSize * static_cast<std::size_t>(i)], kNameSlotSize));
    return names;
}

std::vector<ParameterInfo> readParameterInfos(PluginHandle* handle, Implausible how, const std::string& who) {
    int32_t count = 0;
    dispatch(handle, ExchangeParameterInfos, nullptr, &count);
    count = plausible(count, how, who, "parameter");
    std::vector<ParameterInfo> infos(static_cast<std::size_t>(count));
    if (count > 0) {  // no records: no array to clear or fill (and data() may be null)
        std::memset(infos.data(), 0, infos.size() * sizeof(ParameterInfo));
        dispatch(handle, ExchangeParameterInfos, infos.data(), &count);
    }
    for (ParameterInfo& record : infos) {
        record.name[kNameSlotSize - 1] = '\0';
        record.units[kNameSlotSize - 1] = '\0';
    }
    return infos;
}

std::vector<std::string> readListItems(PluginHandle* handle, const ParameterInfo& record, bool guarded,
                                       const std::string& who) {
    const int32_t items = std::clamp(record.itemCount, 0, kMostSlots);
    const std::size_t slotCount = static_cast<std::size_t>(items + (guarded ? kGuardSlots : 0));
    std::vector<char> slots(kNameSlotSize * slotCount, guarded ? static_cast<char>(kGuardByte) : '\0');
    int32_t id = record.id;
    dispatch(handle, GetListItems, slots.data(), &id);
    if (guarded && static_cast<unsigned char>(slots[kNameSlotSize * static_cast<std::size_t>(items)]) != kGuardByte)
        throw HostError(who + ": parameter " + std::to_string(record.id) + " has more list items than its itemCount");
    std::vector<std::string> names;
    for (int32_t i = 0; i < items; ++i)
        names.push_back(slotText(&slots[kNameSlotSize * static_cast<std::size_t>(i)], kNameSlotSize));
    return names;
}

std::vector<std::string> portNamesOf(const std::vector<std::string>& names, const uint32_t (&counts)[4],
                                     PortKind kind) {
    std::size_t skip = 0;
    for (int k = 0; k < static_cast<int>(kind); ++k) skip += counts[k];
    std::vector<std::string> out;
    for (uint32_t p = 0; p < counts[static_cast<int>(kind)]; ++p)
        out.push_back(skip + p < names.size() ? names[skip + p] : std::to_string(p + 1));
    return out;
}

}  // namespace quillfen::host

// SPDX-License-Identifier: GPL-3.0-or-later
#include "Description.h"

#include <cstring>

namespace quillfen {

using namespace plogue::biduleSDK;

// Copies at most 127 bytes so that the NUL still fits the 128-byte slot: a 200-byte label keeps
// its first 127, an empty one writes just the NUL. Bytes after the NUL keep their old content.
static void copyName(char* slot, const char* text) {
    std::size_t length = 0;
    while (length + 1 < kNameSlotSize && text[length] != '\0') ++length;
    std::memcpy(slot, text, length);
    slot[length] = '\0';
}

// infos must have room for parameters.size() records; an empty span writes nothing.
void fillParameterRecords(ParameterInfo* infos, std::span<const Parameter> parameters) {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& row = parameters[i];
        ParameterInfo& info = infos[i];
        info.id = row.id;
        copyName(info.name, row.label);
        info.type = row.type;
        info.control = row.control;
        info.hostFlagA = row.hostFlags.a;
        info.hostFlagB = row.hostFlags.b;
        // defaultValue shares its eight bytes with defaultIndex and itemCount, so each type may
        // write only its own side of the union.
        switch (row.type) {
            case Real:
                info.defaultValue = row.defaultValue;
                copyName(info.units, row.units != nullptr ? row.units : "");
                info.displayCode = row.displayCode;
                info.minValue = row.min;
                info.maxValue = row.max;
                info.realReserved = 0;
                break;
            case List:
                info.defaultIndex = row.defaultItem;
                info.itemCount = static_cast<int32_t>(row.items.size());
                break;
            case Integer:
                // Without the flag, those eight bytes stay as the host supplied them.
                if (row.integerWritesDefaults) {
                    info.defaultIndex = 0;
                    info.itemCount = 0;
                }
                break;
            case Text: break;
        }
    }
}

}  // namespace quillfen

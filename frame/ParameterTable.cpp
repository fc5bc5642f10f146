/*
 * Turns rows of parameter data into the host's fixed-layout records, one per row. The fields
 * common to all types are written first, then a switch on the row's type adds the rest; a Text
 * record gets none beyond the common ones.
 */
#include "ParameterTable.h"

#include <cstring>

namespace plogue::biduleSDK {

static void copyName(char* slot, const char* text) {
    std::size_t length = 0;
    while (length + 1 < kNameSlotSize && text[length] != '\0') ++length;
    std::memcpy(slot, text, length);
    slot[length] = '\0';
}

void fillParameterRecords(ParameterInfo* infos, const ParamRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const ParamRow& row = rows[i];
        ParameterInfo& info = infos[i];
        info.id = row.id;
        copyName(info.name, row.name);
        info.type = row.type;
        info.control = row.control;
        info.hostFlagA = row.hostFlagA;
        info.hostFlagB = row.hostFlagB;
        switch (row.type) {
            case Real:
                info.defaultValue = row.defaultValue;
                // A null unit text becomes an empty one, because copyName reads text[0] at once.
                copyName(info.units, row.units != nullptr ? row.units : "");
                info.displayCode = row.displayCode;
                info.minValue = row.minValue;
                info.maxValue = row.maxValue;
                info.realReserved = 0;
                break;
            case List:
                // The row holds the index as a double, which represents every int32 exactly: 2 is
                // stored as 2.0 and comes back as 2.
                info.defaultIndex = static_cast<int32_t>(row.defaultValue);
                info.itemCount = row.itemCount;
                break;
            case Integer:
                if (row.integerWritesDefaults) {
                    info.defaultIndex = 0;
                    info.itemCount = 0;
                }
                break;
            case Text:
                break;
        }
    }
}

}  // namespace plogue::biduleSDK

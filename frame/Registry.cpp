// SPDX-License-Identifier: GPL-3.0-or-later
#include "Registry.h"

#include <cstring>
#include <new>

namespace quillfen {

using namespace plogue::biduleSDK;

static void copyField(char* field, std::string_view text) {
    // Only the text and its NUL are written; the rest stays as the host left it.
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

int32_t registryFill(const RegistryRow* rows, int32_t count, int32_t index, BiduleInfo* info) {
    if (index < 0 || index >= count || info == nullptr) return 1;
    const RegistryRow& row = rows[index];
    copyField(info->uniqueId, row.uniqueId);
    copyField(info->registryName, row.registryName);
    copyField(info->menuPath, row.menuPath);
    return 0;
}

PluginHandle* registryNewInstance(const RegistryRow* rows, int32_t count, const char* uniqueId, HostCallback* host) {
    if (uniqueId == nullptr) return nullptr;
    const std::string_view wanted(uniqueId);  // whole NUL-terminated text, byte-wise
    for (int32_t i = 0; i < count; ++i) {
        if (rows[i].uniqueId == wanted) {
            try {
                return rows[i].create(host)->getHandle();
            } catch (...) {  // nothing may cross the C boundary
                return nullptr;
            }
        }
    }
    return nullptr;
}

void registryDeleteInstance(PluginHandle* handle) {
    if (handle == nullptr || handle->owner == nullptr) return;
    delete static_cast<BidulePlugin*>(handle->owner);
}

}  // namespace quillfen

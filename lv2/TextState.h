// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of a plug-in that carries state in them (the leveller's track
// list, measurements and gain table) as LV2 patch properties: the host sets
// them with patch:Set on the control port, asks for them with patch:Get,
// hears of every change as a patch:Set on the notify port, and saves and
// restores the writable ones with the instance's state.
//
// Threads: read(), take(), announce() and answered() run in run() (audio) and
// allocate nothing and take no lock; changed() runs in the worker, save() and
// restore() where LV2 state has them. The worker writes the snapshot that
// save() reads under a mutex the audio thread never touches.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Plan.h"
#include "PluginHost.h"

namespace quillfen::lv2 {

class TextState {
public:
    TextState(PluginHost& host, const Plan& plan);
    // Maps the URIs; false without a map.
    bool bind(const LV2_URID_Map* map);

    // [audio] The control sequence: a patch:Set of a writable text is kept
    // until take(); a patch:Get asks for one text, or all, on notify.
    void read(const LV2_Atom_Sequence* control);
    // [audio] The texts set since the last take() into the store; appends
    // their record indices to `changed`, in record order.
    void take(std::vector<int32_t>& changed);
    // [worker] Which texts differ from the snapshot (a bit per property),
    // and the snapshot brought up to date.
    uint32_t changed();
    // [audio] Marks texts to announce.
    void answered(uint32_t texts) { announce_ |= texts; }
    // [audio] Writes patch:Set of the marked texts into the notify sequence
    // (those that fit; the rest on a later run); with `hold` (the worker is
    // at work on the texts) an empty sequence.
    void announce(LV2_Atom_Sequence* notify, bool hold);

    using Store = void (*)(void* handle, uint32_t key, const char* text, std::size_t size, uint32_t type);
    // The writable texts as the last finished work left them.
    void save(const Store& store, void* handle);
    // Writable texts from a saved state: `fetch` gives each one's text, or
    // nullptr when the state has none; they reach the plug-in with the next
    // take().
    template <class Fetch>
    void restore(const Fetch& fetch) {
        std::lock_guard<std::mutex> lock(snapshotLock_);
        for (std::size_t t = 0; t < props_.size(); ++t) {
            if (!props_[t].writable) continue;
            if (const char* text = fetch(props_[t].urid)) {
                stage(t, text, std::char_traits<char>::length(text));
                snapshot_[t].assign(staged_[t].data());
            }
        }
    }

private:
    struct Property {
        int parameter;
        std::string uri;
        bool writable;
        LV2_URID urid = 0;
    };
    void stage(std::size_t t, const char* text, std::size_t length);
    void readSet(const LV2_Atom_Object* object);
    void readGet(const LV2_Atom_Object* object);
    std::size_t propertyOf(LV2_URID urid) const;

    PluginHost& host_;
    std::vector<Property> props_;
    std::vector<std::vector<char>> staged_;  // [property]: kParamTextSize bytes
    uint32_t pending_ = 0;                   // staged, not yet taken
    uint32_t announce_ = 0;                  // to write on notify
    std::mutex snapshotLock_;
    std::vector<std::string> snapshot_;  // [property]: the text after the last work
    LV2_Atom_Forge forge_{};
    struct {
        LV2_URID object, blank, string, urid, sequence, patchSet, patchGet, property, value;
    } uris_{};
};

}  // namespace quillfen::lv2

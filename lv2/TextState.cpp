// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextState.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <cstring>
#include <stdexcept>

#include "BiduleHost.h"

namespace quillfen::lv2 {

namespace {

// Carries the text parameters between patch messages, the host's parameter store and the saved
// state. Incoming Sets are staged by read and reach the store in take; Gets only mark texts for
// announce to send. changed compares the store with the snapshot, and save writes from that
// snapshot. In every mask bit t stands for props_[t], and bind must come first because the
// messages are matched by its URIDs. kNone, the largest size_t, can't collide with an index, as
// there are at most 31 properties.
constexpr std::size_t kNone = ~std::size_t{0};

}  // namespace

TextState::TextState(PluginHost& host, const Plan& plan) : host_(host) {
    // One bit per property in the masks.
    if (plan.texts.size() > 31) throw std::runtime_error(plan.className + ": more than 31 text properties");
    for (const TextProperty& t : plan.texts) {
        props_.push_back({t.parameter, plan.uri + "#" + t.symbol, t.writable});
        // Allocated at full size here so that stage only copies.
        staged_.emplace_back(plogue::biduleSDK::kParamTextSize, '\0');
        // Starting from the present text makes changed report only what differs from set-up.
        snapshot_.emplace_back(host.parameter(t.parameter).text.data());
    }
}

bool TextState::bind(const LV2_URID_Map* map) {
    if (map == nullptr) return false;
    LV2_URID_Map* m = const_cast<LV2_URID_Map*>(map);
    const auto id = [&](const char* uri) { return m->map(m->handle, uri); };
    // The list is positional: its order must match that of the members it fills.
    uris_ = {id(LV2_ATOM__Object), id(LV2_ATOM__Blank),     id(LV2_ATOM__String),
             id(LV2_ATOM__URID),   id(LV2_ATOM__Sequence),  id(LV2_PATCH__Set),
             id(LV2_PATCH__Get),   id(LV2_PATCH__property), id(LV2_PATCH__value)};
    for (Property& p : props_) p.urid = id(p.uri.c_str());
    lv2_atom_forge_init(&forge_, m);
    return true;
}

std::size_t TextState::propertyOf(LV2_URID urid) const {
    for (std::size_t t = 0; t < props_.size(); ++t) {
        if (props_[t].urid == urid) return t;
    }
    return kNone;
}

// A second Set for the same property before take replaces the first, so only the latest text gets
// through. Longer texts are cut to leave room for the NUL.
void TextState::stage(std::size_t t, const char* text, std::size_t length) {
    std::vector<char>& to = staged_[t];
    const std::size_t n = std::min(length, to.size() - 1);
    std::memcpy(to.data(), text, n);
    to[n] = '\0';
    pending_ |= 1u << t;
}

void TextState::read(const LV2_Atom_Sequence* control) {
    if (control == nullptr) return;
    LV2_ATOM_SEQUENCE_FOREACH(control, event) {
        const LV2_Atom& body = event->body;
        if (body.type != uris_.object && body.type != uris_.blank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype == uris_.patchSet) readSet(object);
        else if (object->body.otype == uris_.patchGet) readGet(object);
    }
}

void TextState::readSet(const LV2_Atom_Object* object) {
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // Keys the object lacks leave their pointers null, which the next test relies on; the final 0
    // ends the list of keys.
    lv2_atom_object_get(object, uris_.property, &property, uris_.value, &value, 0);
    if (property == nullptr || value == nullptr || property->type != uris_.urid || value->type != uris_.string) return;
    const std::size_t t = propertyOf(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
    if (t == kNone || !props_[t].writable) return;
    // The body of an atom:String ends with its NUL, counted in its size.
    const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    // The length is bounded by the atom's size, so a body without a NUL is not read past its end;
    // "abc" has size 4 and gives 3.
    stage(t, text, strnlen(text, value->size));
}

void TextState::readGet(const LV2_Atom_Object* object) {
    const LV2_Atom* property = nullptr;
    lv2_atom_object_get(object, uris_.property, &property, 0);
    if (property == nullptr || property->type != uris_.urid) {
        // A Get that names no property asks for all of them: with 3 properties, (1 << 3) - 1 = 7
        // sets bits 0 to 2. A Get for an unknown property marks nothing.
        announce_ = (1u << props_.size()) - 1;
        return;
    }
    const std::size_t t = propertyOf(reinterpret_cast<const LV2_Atom_URID*>(property)->body);
    if (t != kNone) announce_ |= 1u << t;
}

// Appends record indexes to the list without clearing it. The plug-in is not told of the new texts
// here; the indexes let the caller do that.
void TextState::take(std::vector<int32_t>& changed) {
    for (std::size_t t = 0; t < props_.size(); ++t) {
        if (!(pending_ & (1u << t))) continue;
        host_.storeText(props_[t].parameter, staged_[t].data(), std::strlen(staged_[t].data()));
        changed.push_back(props_[t].parameter);
    }
    pending_ = 0;
}

// Returns the texts that differ since the last call, so changes to properties 0 and 2 give 5. A
// text changed and changed back in between goes unnoticed. The lock keeps save from reading a
// snapshot while it is being replaced.
uint32_t TextState::changed() {
    uint32_t texts = 0;
    std::lock_guard<std::mutex> lock(snapshotLock_);
    for (std::size_t t = 0; t < props_.size(); ++t) {
        const char* now = host_.parameter(props_[t].parameter).text.data();
        if (snapshot_[t] == now) continue;
        snapshot_[t].assign(now);
        texts |= 1u << t;
    }
    return texts;
}

// With hold set, an empty but valid sequence is written and the marks stay for a later call. The
// size field must hold the capacity again before each call, since writing the sequence overwrites
// it.
void TextState::announce(LV2_Atom_Sequence* notify, bool hold) {
    if (notify == nullptr) return;
    // The host gives the capacity in the sequence's size.
    lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(notify), notify->atom.size);
    LV2_Atom_Forge_Frame sequence;
    if (lv2_atom_forge_sequence_head(&forge_, &sequence, 0) == 0) return;  // no room even for an empty one
    for (std::size_t t = 0; t < props_.size(); ++t) {
        if (hold || !(announce_ & (1u << t))) continue;
        const char* text = host_.parameter(props_[t].parameter).text.data();
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        // Event, object and two properties in well under 128 bytes.
        if (forge_.offset + 128 + length >= forge_.size) break;
        // A text that doesn't fit ends the loop with its mark and the later ones kept for the next
        // call. With a size of 1000 and an offset of 200, a length of 671 fits and 672 does not.
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&forge_, 0);
        lv2_atom_forge_object(&forge_, &object, 0, uris_.patchSet);
        lv2_atom_forge_key(&forge_, uris_.property);
        lv2_atom_forge_urid(&forge_, props_[t].urid);
        lv2_atom_forge_key(&forge_, uris_.value);
        lv2_atom_forge_string(&forge_, text, length);
        lv2_atom_forge_pop(&forge_, &object);
        announce_ &= ~(1u << t);
    }
    // Reached after an early break too: the forge must let go of this local frame before the
    // method returns.
    lv2_atom_forge_pop(&forge_, &sequence);
}

void TextState::save(const Store& store, void* handle) {
    std::lock_guard<std::mutex> lock(snapshotLock_);
    for (std::size_t t = 0; t < props_.size(); ++t) {
        // Saves the snapshot, not the live store, so a change counts only once changed has seen
        // it. The size includes the NUL, as an atom:String needs; an empty text is saved as one
        // byte.
        if (props_[t].writable)
            store(handle, props_[t].urid, snapshot_[t].c_str(), snapshot_[t].size() + 1, uris_.string);
    }
}

}  // namespace quillfen::lv2

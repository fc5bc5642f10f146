// SPDX-License-Identifier: GPL-3.0-or-later
// How qfhost names a parameter and its values in messages, and which
// parameters a user may set: shared by --set and the saved state.
#pragma once

#include <string>

#include "BiduleHost.h"

namespace quillfen::cli {

// A range bound as a user reads it ("%g").
std::string boundText(double v);
// "\"Pan Angle\"": a label as the host shows it, in quotes.
std::string quotedLabel(const std::string& label);
// "\"Pan Angle\" (id 2)"
std::string quoted(const host::Parameter& p);
// "0 \"HFTC\", 1 \"HFTS\", ..."
std::string itemList(const host::Parameter& p);
// Parameters the plug-in writes for the user to read, and push buttons: a
// host neither lets a user set them nor restores them.
bool userSettable(const host::Parameter& p);

}  // namespace quillfen::cli

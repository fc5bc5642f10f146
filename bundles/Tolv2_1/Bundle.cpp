// SPDX-License-Identifier: GPL-3.0-or-later
// The four exports of the Tolv 2.1 library over its registry.
#include "Tolv2_1Registry.h"

BIDULE_DEFINE_EXPORTS(quillfen::bundles::kTolv2_1Rows)

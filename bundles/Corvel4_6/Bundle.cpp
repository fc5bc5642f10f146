// SPDX-License-Identifier: GPL-3.0-or-later
// The four exports of the Corvel 4.6 library over its registry.
#include "Corvel4_6Registry.h"

BIDULE_DEFINE_EXPORTS(quillfen::bundles::kCorvel4_6Rows)

#pragma once

#include <lv2/core/lv2.h>

// Closes the wrapper's editors open on one of its instances, before the
// instance goes: they show it, and would outlive it.
void closeEditorsOf(LV2_Handle frameworkInstance);

// Marks the module's exported entry points; everything else is hidden.
#pragma once

#define VESK_EXPORT __attribute__((visibility("default")))

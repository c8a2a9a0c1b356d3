#include "mem/mem.h"

// Ignores its tag: constructing a tag object has no effect.
MEM_INITIALIZER::MEM_INITIALIZER(const char* /*tag*/) {}

// Memory-accounting tags. Our host keeps no per-tag accounting, so a tag
// object only marks where the real host would attribute allocations.
#pragma once

class MEM_INITIALIZER {
 public:
  explicit MEM_INITIALIZER(const char* tag);
};

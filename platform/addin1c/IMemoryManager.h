// The platform's memory manager: text handed to the platform lives in memory
// obtained here, and the platform frees it.
#pragma once

class IMemoryManager {
 public:
  virtual ~IMemoryManager() = default;
  // True and *memory set when countBytes bytes were given.
  virtual bool AllocMemory(void** memory, unsigned long countBytes) = 0;
  virtual void FreeMemory(void** memory) = 0;
};

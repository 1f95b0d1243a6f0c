// The program's global allocation functions: a request the heap cannot meet is runtime error 203,
// which never returns, so no allocation fails back to its caller.
#include <cstdlib>
#include <new>

#include "runtime/fatal_error.h"

void* operator new(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) on_allocation_failure();
  return memory;
}

void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

#pragma once
// The allocator of a station connection's message buffer: a buffer of kMappedFrom bytes or
// more is mapped from the system on its own and unmapped when it goes, so that the memory
// an unfinished message held goes back to the system the moment its buffer is given back
// (the C library's allocator would keep it in its arenas until the next trim), and what
// the budget of unfinished messages counts, the buffer's capacity, is the memory held.
// Smaller buffers come from the usual allocator.
//
// Stateless: every instance equals every other. `allocate` throws std::bad_alloc when
// the system has no memory for the mapping, as the usual allocator does.
#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace radu::ws {

template <class T>
struct MessageAllocator {
  using value_type = T;
  static constexpr std::size_t kMappedFrom = 128 * 1024;

  MessageAllocator() noexcept = default;
  template <class U>
  MessageAllocator(const MessageAllocator<U>&) noexcept {}  // NOLINT: rebinding converts implicitly

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return std::allocator<T>{}.allocate(n);
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return std::allocator<T>{}.deallocate(p, n);
    ::munmap(p, bytes);
  }

  template <class U>
  friend bool operator==(const MessageAllocator&, const MessageAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace radu::ws

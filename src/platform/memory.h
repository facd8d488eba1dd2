// The memory source: every operation that needs a work buffer asks here first whether the block
// can be had, and answers "not enough memory" when it cannot. The buffer itself is then an
// ordinary std::vector or std::unique_ptr.
#ifndef MEMOPACK_PLATFORM_MEMORY_H_
#define MEMOPACK_PLATFORM_MEMORY_H_

#include <cstddef>
#include <cstdint>

namespace memopack::platform {

class MemorySource {
 public:
  virtual ~MemorySource() = default;

  // Whether a block of the given size can be obtained now.
  [[nodiscard]] virtual bool CanObtain(size_t bytes) = 0;

  // The size in bytes of the largest block that can be obtained, capped at INT32_MAX.
  [[nodiscard]] virtual int64_t LargestBlock() = 0;
};

}  // namespace memopack::platform

#endif  // MEMOPACK_PLATFORM_MEMORY_H_

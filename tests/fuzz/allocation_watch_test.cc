// The replaced global operator new and delete of the fuzz test program, the AllocationWatch
// that reads them, and the test that the watch sees what it must.
#include "fuzz/allocation_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

int watches = 0;
size_t largest = 0;

void* Allocate(size_t n) {
  if (watches > 0) largest = std::max(largest, n);
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace memopack::testing {

AllocationWatch::AllocationWatch() {
  if (watches++ == 0) largest = 0;
}

AllocationWatch::~AllocationWatch() { --watches; }

size_t AllocationWatch::Largest() const { return largest; }

namespace {

TEST(AllocationWatchTest, SeesTheLargestAllocationWhileAlive) {
  std::vector<char> before(100000);
  AllocationWatch watch;
  EXPECT_LT(watch.Largest(), 100000u);
  {
    std::vector<char> big(70000);
    auto small = std::make_unique<int[]>(10);
    EXPECT_NE(small.get(), nullptr);
  }
  EXPECT_EQ(watch.Largest(), 70000u);
}

}  // namespace
}  // namespace memopack::testing

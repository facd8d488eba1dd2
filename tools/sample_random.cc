#include "sample_random.h"

namespace memopack::sample {

namespace {

std::uint64_t Finalise(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t record, Stream stream) {
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = Finalise(seed + kGolden);
  z = Finalise(z ^ (record + 2 * kGolden));
  return Finalise(z ^ (static_cast<std::uint64_t>(stream) + 3 * kGolden));
}

std::uint64_t SampleRandom::Between(std::uint64_t low, std::uint64_t high) {
  const std::uint64_t span = high - low + 1;  // 0 stands for the whole 64-bit range
  if (span == 0) return engine_();
  // Values below `threshold` would make the low results more likely; draw again.
  const std::uint64_t threshold = (0 - span) % span;
  for (;;) {
    const std::uint64_t r = engine_();
    if (r >= threshold) return low + r % span;
  }
}

}  // namespace memopack::sample

// Seeded randomness for the sample-database generator.
//
// Every draw goes through std::mt19937_64, whose output the C++ standard fixes, and through the
// distribution code below rather than the standard distributions, whose output differs between
// standard libraries. A seed therefore gives the same bytes with every compiler.
#ifndef MEMOPACK_TOOLS_SAMPLE_RANDOM_H_
#define MEMOPACK_TOOLS_SAMPLE_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <random>

namespace memopack::sample {

// Independent streams drawn from one seed; each record's content has streams of its own, so that
// any record can be regenerated without the records before it.
enum class Stream : std::uint64_t {
  kMarks = 1,     // which records are marked deleted (one stream for the database)
  kSchedule = 2,  // order of the memo versions in the memo file, terminators (one stream)
  kMainFields = 3,
  kMemoFields = 4,
  kMemoText = 5,
  kReopen = 6,  // which calls are reopened, and when
  kShuffle = 7,  // how far a call's live memo comes after its place in record order
};

// A 64-bit value that depends on all three inputs, spread over every bit (SplitMix64 finaliser).
std::uint64_t MixSeed(std::uint64_t seed, std::uint64_t record, Stream stream);

class SampleRandom {
 public:
  SampleRandom(std::uint64_t seed, std::uint64_t record, Stream stream)
      : engine_(MixSeed(seed, record, stream)) {}

  // Uniform in [low, high], both included; low <= high. Every value is equally likely.
  std::uint64_t Between(std::uint64_t low, std::uint64_t high);

  // True with the given chance in percent (0 never, 100 always).
  bool Chance(unsigned percent) { return Between(0, 99) < percent; }

  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Between(0, N - 1)];
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace memopack::sample

#endif  // MEMOPACK_TOOLS_SAMPLE_RANDOM_H_

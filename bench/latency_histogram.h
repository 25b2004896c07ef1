// Latency recording for the benchmark tools: a log-linear histogram of nanosecond
// values (64 sub-buckets per power of two, under 1.6% relative error) that is cheap
// enough to record every request. Not thread-safe: keep one per thread and merge.
#pragma once

#include <array>
#include <cstdint>

namespace quarn::bench {

class LatencyHistogram {
 public:
  void record(std::uint64_t nanoseconds);
  void merge(const LatencyHistogram& other);

  std::uint64_t count() const { return count_; }
  std::uint64_t max() const { return max_; }
  double mean() const { return count_ == 0 ? 0.0 : static_cast<double>(sum_) / count_; }
  // The value at quantile `q` (0..1], in nanoseconds; 0 for an empty histogram.
  std::uint64_t percentile(double q) const;

 private:
  static constexpr int kLinear = 128;  // values below this get a bucket each
  static constexpr int kSub = 64;      // buckets per power of two above it
  static constexpr int kBuckets = kLinear + 57 * kSub;

  static int bucket_of(std::uint64_t value);
  static std::uint64_t bucket_middle(int bucket);

  std::array<std::uint64_t, kBuckets> buckets_{};
  std::uint64_t count_ = 0;
  std::uint64_t sum_ = 0;
  std::uint64_t max_ = 0;
};

}  // namespace quarn::bench

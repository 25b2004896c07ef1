/*
 * Counts values in buckets that widen with their size and reads quantiles back by walking the
 * counts: bucket_of maps a value to its bucket and bucket_middle maps back to a representative
 * value.
 */
#include "latency_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quarn::bench {

int LatencyHistogram::bucket_of(std::uint64_t value) {
  if (value < kLinear) return static_cast<int>(value);
  const int msb = 63 - std::countl_zero(value);
  const int shift = msb - 6;  // value >> shift lies in [64, 127]
  // 1000 has its top bit at 9, so shift is 3, 1000 >> 3 is 125 and the bucket is 128 + 2 * 64 + 61
  // = 317, holding 1000 to 1007.
  return kLinear + (shift - 1) * kSub + static_cast<int>((value >> shift) - kSub);
}

std::uint64_t LatencyHistogram::bucket_middle(int bucket) {
  if (bucket < kLinear) return static_cast<std::uint64_t>(bucket);
  const int shift = (bucket - kLinear) / kSub + 1;
  const std::uint64_t sub = static_cast<std::uint64_t>((bucket - kLinear) % kSub + kSub);
  return (sub << shift) + ((std::uint64_t{1} << shift) >> 1);
}

void LatencyHistogram::record(std::uint64_t nanoseconds) {
  ++buckets_[bucket_of(nanoseconds)];
  ++count_;
  sum_ += nanoseconds;
  max_ = std::max(max_, nanoseconds);
}

void LatencyHistogram::merge(const LatencyHistogram& other) {
  for (int i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
  count_ += other.count_;
  sum_ += other.sum_;
  max_ = std::max(max_, other.max_);
}

std::uint64_t LatencyHistogram::percentile(double q) const {
  if (count_ == 0) return 0;
  const auto wanted = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
  std::uint64_t seen = 0;
  for (int i = 0; i < kBuckets; ++i) {
    seen += buckets_[i];
    // The cap matters when the middle lies above every recorded value: a lone 1000 has middle 1004
    // but is reported as 1000.
    if (seen >= wanted) return std::min(bucket_middle(i), max_);
  }
  return max_;
}

}  // namespace quarn::bench

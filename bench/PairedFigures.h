#pragma once
// What the paired benchmarks of a dump against parsing its trace share: the
// trace's element count, medians, and one line of paired figures.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace qxsim::bench {

// Database and Object elements, the calls of the trace.
inline size_t countElements(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  size_t n = 0;
  while (std::getline(in, line))
    if (line.rfind("<Database ", 0) == 0 || line.rfind("<Object ", 0) == 0) ++n;
  return n;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs of a parse and a dump of one trace: their times and peaks.
class PairedFigures {
 public:
  explicit PairedFigures(size_t elements) : elements_(elements) {}
  void add(double parseSeconds, long parsePeakKiB, double dumpSeconds, long dumpPeakKiB) {
    parse_.push_back(parseSeconds);
    dump_.push_back(dumpSeconds);
    ratio_.push_back(dumpSeconds / parseSeconds);
    peak_.push_back(perElement(dumpPeakKiB));
    parsePeak_.push_back(perElement(parsePeakKiB));
  }
  // One line: the medians, the median ratio (smallest, largest), the
  // median peaks per element (the dump's, then `parseLabel`'s).
  void print(const char* parseLabel) const {
    std::printf(
        "elements %zu parse_ms %.1f dump_ms %.1f ratio %.2f (min %.2f max %.2f) "
        "peak_B_per_element %.0f (%s %.0f)\n",
        elements_, median(parse_) * 1e3, median(dump_) * 1e3, median(ratio_),
        *std::min_element(ratio_.begin(), ratio_.end()),
        *std::max_element(ratio_.begin(), ratio_.end()), median(peak_), parseLabel,
        median(parsePeak_));
  }

 private:
  double perElement(long kib) const {
    return static_cast<double>(kib) * 1024.0 / static_cast<double>(elements_);
  }
  size_t elements_;
  std::vector<double> parse_, dump_, ratio_, peak_, parsePeak_;
};

}  // namespace qxsim::bench

#pragma once
// A bounded history of reports, oldest first. The OUT history of an open programmer grows by one
// record per report sent; a long session (a production line downloading all day) would otherwise
// grow it without end, so only the newest kCapacity records are kept and the oldest go first.
// 65,535 records hold about 56 downloads of a 64 KiB image (1154 reports each).

#include <cstddef>
#include <cstdint>
#include <deque>

#include "link/hid_types.h"

namespace tessaline::link {

class ReportHistory {
 public:
  static constexpr std::size_t kCapacity = 65535;

  using const_iterator = std::deque<ReportRecord>::const_iterator;

  void push_back(const ReportRecord& record) {
    if (records_.size() == kCapacity) {
      records_.pop_front();
      ++dropped_;
    }
    records_.push_back(record);
  }
  void clear() {
    records_.clear();
    dropped_ = 0;
  }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const ReportRecord& operator[](std::size_t i) const { return records_[i]; }
  const ReportRecord& back() const { return records_.back(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

  // How many of the oldest records were let go since the last clear().
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::deque<ReportRecord> records_;
  std::uint64_t dropped_ = 0;
};

}  // namespace tessaline::link

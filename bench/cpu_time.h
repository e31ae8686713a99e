#pragma once
// CPU time of a clock (the process's or the calling thread's), in seconds.

#include <ctime>

inline double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

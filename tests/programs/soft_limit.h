// SetSoftLimit: lowers (or raises) the soft limit of one host resource of
// this process, for the test programs that bring about real faults.
#pragma once

#include <sys/resource.h>

namespace trijam::testing {

/// Sets the soft limit of `resource` to `value`; false when the host refuses.
inline bool SetSoftLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = value;
  return setrlimit(resource, &limit) == 0;
}

}  // namespace trijam::testing

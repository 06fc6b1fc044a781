#include "services/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace trijam {
namespace {

void* reserve = nullptr;

// The failed allocation is reported, not retried with the reserve: the
// memory given back is for the way out.
void GiveBackReserve() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

}  // namespace

bool ReserveMemoryForFailures() {
  if (reserve == nullptr) reserve = std::malloc(kFailureReserve);
  if (reserve == nullptr) return false;
  std::set_new_handler(GiveBackReserve);
  return true;
}

}  // namespace trijam

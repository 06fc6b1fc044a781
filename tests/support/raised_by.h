// The ErrorCode that an operation raises, for tests of the services.
#pragma once

#include "services/error_code.h"

namespace trijam::testing {

/// Runs `operation` and gives the ErrorCode it raised, kNoError when it
/// returned normally.
ErrorCode RaisedBy(auto&& operation) {
  try {
    operation();
  } catch (const RaisedError& error) {
    return error.code;
  }
  return kNoError;
}

}  // namespace trijam::testing

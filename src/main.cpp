// The process entry: the converter on the real terminal and file system.
// Every way out passes through RunProcess with an exit status.
#include "conversion/driver.h"
#include "services/posix_process.h"

int main(int argc, char** argv) {
  return trijam::RunProcess(trijam::WordsAfterName(argc, argv), [](trijam::Runtime& runtime) {
    return runtime.Run(trijam::RunConversion);
  });
}

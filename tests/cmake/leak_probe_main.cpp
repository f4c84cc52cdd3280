// qv-leak-probe: loses one block of its own and exits 0. Built as every
// program is, so a sanitizer build's leak checker must still report it.
#include <cstdio>
#include <cstdlib>

namespace {
void* volatile lost = nullptr;
}  // namespace

int main() {
  lost = std::malloc(4096);
  lost = nullptr;
  std::puts("one block lost");
  // The leak checker ends the process without flushing standard output.
  std::fflush(stdout);
  return 0;
}

// quorvanta-doc-helper: `quorvanta-doc-helper` with the request on standard
// input, or `quorvanta-doc-helper --request-file /abs/request.json`.
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <vector>

#include "engines/documents/helper/helper_frame.h"
#include "platform/process/sanitizer_check.h"

int main(int argc, char** argv) {
  // A fault outside the guarded work ends the helper quietly: the caller
  // sees only the exit status, never half a response.
  std::set_terminate([] { ::_exit(1); });
  const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
  if (const auto checked = quorvanta::platform::run_sanitizer_check(args)) return *checked;
  return quorvanta::engines::documents::doc_helper_main(args, quorvanta::engines::documents::process_helper_system());
}

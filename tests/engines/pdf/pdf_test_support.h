// The library the PDF engine tests bind: the one QUORVANTA_PDFIUM names, else
// the one built here.
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

inline std::string pdfium_library_path() {
  const char* named = std::getenv("QUORVANTA_PDFIUM");
  if (named != nullptr && *named == '/') return named;
  return std::string(QV_TEST_BINARY_DIR) + "/bin/libpdfium.so";
}

}  // namespace quorvanta::testing

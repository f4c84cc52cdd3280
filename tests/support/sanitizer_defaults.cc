// Sanitizer options compiled into every test program, so that they hold
// however the test is started (CTest, by hand, under a debugger).
// Leaks are checked; only third-party frames are suppressed (tests/lsan.supp).

#include "quorvanta_test_paths.h"

#define QV_EXPORT extern "C" __attribute__((used, visibility("default")))

QV_EXPORT const char* __asan_default_options() {
  return "detect_leaks=1:detect_stack_use_after_return=0";
}

QV_EXPORT const char* __lsan_default_options() {
  return "suppressions=" QV_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

QV_EXPORT const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

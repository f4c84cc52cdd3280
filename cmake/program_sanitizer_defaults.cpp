// Sanitizer options compiled into every program of a sanitizer build, so that
// a program started by hand (or by another of ours) answers as it does under
// the tests: the leaks third-party libraries keep until the process ends are
// suppressed by library, with the one list the tests read (tests/lsan.supp);
// a leak of our own still fails the program.

extern "C" const unsigned char qv_lsan_suppressions[];

#define QV_EXPORT extern "C" __attribute__((used, visibility("default")))

QV_EXPORT const char* __lsan_default_suppressions() {
  return reinterpret_cast<const char*>(qv_lsan_suppressions);
}

QV_EXPORT const char* __lsan_default_options() { return "print_suppressions=0"; }

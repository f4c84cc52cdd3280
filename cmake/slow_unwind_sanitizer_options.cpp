// In a sanitizer build, a program whose work runs under librsvg records the
// stack of every block with the slow unwinder. librsvg, pango and cairo are
// built without frame pointers, so the fast one stops at cairo's first frame
// for the fonts pango keeps in cairo to the end, and cairo could then only be
// named as a whole, which would hide a leak of ours under its callbacks as
// well. Slowly unwound, the stack reaches pango, which never calls our code.
// The Qt programs keep the fast unwinder: their work allocates too much for
// the slow one.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif

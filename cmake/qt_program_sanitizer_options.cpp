// In a sanitizer build a Qt program records the stack of every block with the
// slow unwinder. libdbus and Qt are built without frame pointers, so the fast
// one stops at their first frame, and a block they keep to the end could then
// be told from one of ours only by naming the whole library, which would hide
// every leak of ours under a slot or a callback as well.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
#endif

// The sanitizer options of a test that runs Qt (see sanitizer_defaults.cc).
#define QV_QT_TEST
#include "sanitizer_defaults.cc"

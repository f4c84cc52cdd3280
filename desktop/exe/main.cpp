// quorvanta-desktop: the desktop application.
#include "desktop/app/boot.h"

int main(int argc, char** argv) { return quorvanta::desktop::app::desktop_main(argc, argv); }

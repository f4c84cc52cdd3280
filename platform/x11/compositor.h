// Whether a compositing manager runs: without one, windows drawn with a
// transparent background show black where they draw nothing.
#pragma once

#include <xcb/xcb.h>

namespace quorvanta::platform {

// True when the _NET_WM_CM_S<screen> selection has an owner. A failed
// request answers true, so the windows keep their ordinary translucent form.
bool x11_compositing_manager_running(xcb_connection_t* c, int screen);

// The screen number of $DISPLAY (":0.1" gives 1); 0 when it names none.
int x11_display_screen();

}  // namespace quorvanta::platform

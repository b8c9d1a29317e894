#pragma once

struct _XDisplay;

// The display named by DISPLAY, or null where none answers. A server that
// turns a connection away while others come and go (Xvfb does, now and
// then) is asked again, so that a busy display is not taken for none.
_XDisplay* openDisplay();

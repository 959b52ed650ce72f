// The start-up limit on bringing the display up.
#pragma once

#include <string>

// How long start-up waits for the display to come up before giving up, in s.
// The tests that bring the display up in their own process raise it, since
// they are judged by deadlines of their own and a busy test machine can take
// longer than that.
extern int display_wait_limit_s;

// Starts the clock on bringing the display up. Should it not come up within
// the limit (a compositor that never shows the window keeps SDL, or the
// first buffer swap, waiting for ever), the program says on standard error
// that it waited for `what`, and ends with status 1.
void start_display_wait(const std::string& what);

// The display came up (its first frame was shown): stops the clock. Later
// calls do nothing.
void end_display_wait();

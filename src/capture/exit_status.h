#pragma once

// Every way the capture ends, said in one line on standard error, with its exit status.
#include <exception>

// Says on standard error, in one line that starts with "intro-capture: ",
// how the capture ended by `failure`, and returns its exit status: 2 for a
// bad argument (BadArgument), 128 + the signal for a stop (CaptureStopped),
// 1 for any other failure. `video` says whether a video was asked for, which
// a stop's line mentions.
int report_end(std::exception_ptr failure, bool video);

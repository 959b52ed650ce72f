// Fitting the software renderer to the limits of the process, for both programs.
#pragma once

#include <string>

// Fits Mesa's software renderer (llvmpipe) to the limits the process was
// started under, before it starts: left to itself it starts a thread a core
// and hangs for ever, waiting for those it could not start, under a process
// limit (ulimit -u), and fails anywhere, a crash as often as not, under an
// address-space limit (ulimit -v) too small for its threads' memory.
//
// Under a process limit, the threads that can still be started are counted
// by starting them (llvmpipe starts two for each of its threads and one
// or two more); under an address-space limit, malloc keeps to one arena
// (each further one would take 64 MiB of address space) and the room is
// reckoned from what the renderer was measured to take: about 340 MiB, 24 MiB
// a renderer thread and 12 bytes a pixel drawn. Where not all of the
// renderer's threads fit, LP_NUM_THREADS asks it for fewer (none: it then
// draws on the main thread) and one warning says so. Where not even that
// fits, returns the line that says why (what the renderer needs, with the
// figure); otherwise "". `program` names the program in the warning,
// `drawn_width` x `drawn_height` are the pixels it draws a frame. Linux only;
// elsewhere it does nothing.
std::string fit_renderer_to_limits(const char* program, long drawn_width, long drawn_height);

#pragma once

// Makes sure that descriptors 0, 1 and 2 are open, on /dev/null where they
// were closed (a program started with `>&-`, or by a service manager that
// closes them). Otherwise the next file, socket or pipe opened takes the
// number of a standard stream, and what we or a child print lands in it: in
// the X server's connection, or in the middle of a video. Returns false, with
// errno set, when /dev/null cannot be opened.
bool open_standard_streams();

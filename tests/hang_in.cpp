// A library preloaded into a real program (LD_PRELOAD) that makes it hang for
// ever inside one call, as a renderer or a library does that waits for
// something that never comes. The wait takes no notice of signals: a handler
// runs, and the wait goes on.
//
// Environment:
//   HANG_IN    the call that hangs: glClear (the renderer, every frame) or
//              IMG_Load (the picture, at start-up)
//   HANG_AT    which of its calls hangs: 1 (the first, the default), 2...
//   HANG_NOTE  a file made when the hang begins, for the test to wait for
// Other calls, and the calls before, go on to the real function.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> calls{0};

// Hangs when `name` is the call to hang in and this is its call to hang at.
void maybe_hang(const char* name)
{
    const char* in = std::getenv("HANG_IN");
    if (!in || std::strcmp(in, name) != 0)
        return;
    const char* at = std::getenv("HANG_AT");
    if (++calls != (at ? std::atol(at) : 1))
        return;
    if (const char* note = std::getenv("HANG_NOTE"))
        close(open(note, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    for (;;)
        pause();
}

template <typename Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

void glClear(unsigned int mask)
{
    maybe_hang("glClear");
    static const auto next = real<void (*)(unsigned int)>("glClear");
    next(mask);
}

void* IMG_Load(const char* file)
{
    maybe_hang("IMG_Load");
    static const auto next = real<void* (*)(const char*)>("IMG_Load");
    return next(file);
}
}

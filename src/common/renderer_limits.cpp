// Mesa's software renderer fitted to the process and address-space limits it starts under.
#include "common/renderer_limits.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the renderer and the show were measured to take of the address space
// at most (VmPeak, with one malloc arena), with room to spare: a base, each
// renderer thread (its stack and its share of the tiles), each pixel drawn
// (12 bytes measured, and 5 since for the capture's frames read out of the
// renderer in BGRA, one being read and one being written, where RGB ones were).
const long base_mib = 340;
const long thread_mib = 24;
const double bytes_a_pixel = 17;

// llvmpipe's own rule: a thread a core, at most 32; or LP_NUM_THREADS.
long renderer_threads()
{
    if (const char* asked = std::getenv("LP_NUM_THREADS"))
        return std::max(0L, std::strtol(asked, nullptr, 10));
    return std::min(32L, std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

// Threads of ours besides the renderer's: the sound's or the frame writer's,
// and one to spare.
const long own_threads = 2;

// The threads the renderer starts when asked for `threads`: that many to
// draw, as many for compute work, and one for its shader cache (measured on
// Mesa 22), with one more for what newer ones start beside.
long started_by_renderer(long threads)
{
    return 2 * threads + 2;
}

// A thread of the count below: it waits until it is let go.
void* wait_to_be_let_go(void* gate)
{
    char byte;
    while (read(*static_cast<int*>(gate), &byte, 1) < 0) {
    }
    return nullptr;
}

// How many more threads can be started now, up to `wanted`: started, each
// on a small stack, then let go and ended again.
long startable_threads(long wanted)
{
    int gate[2];
    if (pipe(gate) != 0)
        return wanted;
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 64 * 1024);
    std::vector<pthread_t> started;
    for (long i = 0; i < wanted; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, &small, wait_to_be_let_go, &gate[0]) != 0)
            break;
        started.push_back(thread);
    }
    pthread_attr_destroy(&small);
    close(gate[1]); // every read now ends
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    close(gate[0]);
    return static_cast<long>(started.size());
}

// A limit in MiB, or -1 when there is none.
long limit_mib(int resource)
{
    rlimit limit;
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return static_cast<long>(limit.rlim_cur / (1024 * 1024));
}

} // namespace

std::string fit_renderer_to_limits(const char* program, long drawn_width, long drawn_height)
{
    const long wanted = renderer_threads();
    long fitting = wanted;
    std::string why;

    rlimit processes;
    if (getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur != RLIM_INFINITY) {
        const long startable = startable_threads(started_by_renderer(wanted) + own_threads);
        const long room = (startable - own_threads - started_by_renderer(0)) / 2;
        if (room < fitting) {
            fitting = std::max(0L, room);
            why = "the process limit (ulimit -u " + std::to_string(processes.rlim_cur) + ")";
        }
    }

    const long address_space = limit_mib(RLIMIT_AS);
    if (address_space >= 0) {
        // Each further arena would take 64 MiB of the address space.
        mallopt(M_ARENA_MAX, 1);
        const long drawn_mib = static_cast<long>(drawn_width * drawn_height * bytes_a_pixel / (1024 * 1024));
        const long least_mib = base_mib + drawn_mib;
        const std::string size = std::to_string(drawn_width) + "x" + std::to_string(drawn_height);
        if (address_space < least_mib)
            return "the address-space limit (ulimit -v) of " + std::to_string(address_space) +
                   " MiB is below the " + std::to_string(least_mib) + " MiB the renderer needs at " + size;
        const long room = (address_space - least_mib) / thread_mib;
        if (room < fitting) {
            fitting = room;
            why = "the address-space limit (ulimit -v) of " + std::to_string(address_space) + " MiB";
        }
    }

    if (fitting < wanted) {
        setenv("LP_NUM_THREADS", std::to_string(fitting).c_str(), 1);
        std::fprintf(stderr,
                     "%s: warning: %s leaves room for %ld of the renderer's %ld threads; drawing with %s\n",
                     program, why.c_str(), fitting, wanted,
                     fitting == 0 ? "none, on the main thread" : std::to_string(fitting).c_str());
    }
    return "";
}
#else
std::string fit_renderer_to_limits(const char*, long, long)
{
    return "";
}
#endif

// The capture's timing report: where the time went, the processor time and the memory taken.
#include "capture/timing_report.h"

#include <sys/resource.h>

#include <cstdio>

#include "common/show_facts.h"

namespace {

// Processor time, user and system, of the given rusage target in seconds.
double cpu_seconds(int who)
{
    struct rusage usage;
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The largest resident memory of the given rusage target, in MiB.
long peak_mebibytes(int who)
{
    struct rusage usage;
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

// Prints where the time went, and how it compares with the show's own length.
void report_timings(const Timings& timings, const FrameWriter& writer, int rendered, int written,
                    double total_s)
{
    const double show_s = rendered * frame_ms / 1000.0;
    std::fprintf(
        stderr,
        "intro-capture: %d frames rendered (%.2f s of show), %d written, in %.2f s: %.2fx the "
        "show's time\n"
        "intro-capture: main thread: render %.2f s, read back %.2f s, making RGB frames %.2f s, waiting "
        "for the writer %.2f s, finishing %.2f s\n"
        "intro-capture: writing thread: making RGB frames %.2f s, handing them to ffmpeg %.2f s, PNG files "
        "%.2f s\n"
        "intro-capture: processor time: main thread %.2f s, all our threads %.2f s, ffmpeg %.2f s\n"
        "intro-capture: the most memory taken at once: ours %ld MiB, ffmpeg's %ld MiB\n",
        rendered, show_s, written, total_s, show_s > 0 ? total_s / show_s : 0, timings.render,
        timings.read_back, timings.making_rgb, timings.waiting, timings.finishing, writer.rgb_s,
        writer.video_s, writer.png_s, cpu_seconds(RUSAGE_THREAD), cpu_seconds(RUSAGE_SELF),
        cpu_seconds(RUSAGE_CHILDREN), peak_mebibytes(RUSAGE_SELF), peak_mebibytes(RUSAGE_CHILDREN));
}

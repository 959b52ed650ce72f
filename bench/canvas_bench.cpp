// Speed of the canvas effects on the show's own picture, each beside its
// floor: the same additions at the same canvas words, replayed from a table
// made beforehand. x_floor is the effect's time over the floor's.
// Run from the repository root under a display (the show loads data/).

#include <benchmark/benchmark.h>

#include <time.h>

#include "canvas_reference.h"
#include "gl_display.h"
#include "intro/intro.h"

namespace {

// The real show, built once: it loads the picture as the program does.
intro& show()
{
    static intro* const the_show = [] {
        open_show_display();
        return new intro;
    }();
    return *the_show;
}

// The rotator's angle for step k of a scene: 0.2 radians a step.
float scene_angle(int k)
{
    return static_cast<float>(k / 5.0);
}

// This thread's CPU time in nanoseconds: other processes on the machine do
// not count against either side of a ratio.
double cpu_ns()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e9 + now.tv_nsec;
}

// Runs `work` under the benchmark, then the floor as many times, and reports
// the floor's CPU time per pass and the ratio of the two (0 when the floor
// makes no addition).
template <class Work> void against_floor(benchmark::State& state, Work work, const Additions& floor)
{
    SDL_Surface* canvas = show().canvas;
    const double work_start = cpu_ns();
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
    const double floor_start = cpu_ns();
    for (benchmark::IterationCount n = 0; n < state.iterations(); ++n) {
        apply(canvas, floor);
        benchmark::ClobberMemory();
    }
    const double work_ns = floor_start - work_start, floor_ns = cpu_ns() - floor_start;
    state.counters["adds"] = static_cast<double>(floor.size());
    state.counters["floor_us"] = floor_ns / state.iterations() / 1000;
    state.counters["x_floor"] = floor.empty() ? 0 : work_ns / floor_ns;
}

// One rotator pass of the show's picture at scene step state.range(0).
void rotator_pass(benchmark::State& state)
{
    intro& s = show();
    const float theta = scene_angle(static_cast<int>(state.range(0)));
    against_floor(
        state, [&] { s.rotator(s.image, theta); }, reference_rotator(s.canvas, s.image, theta));
}
BENCHMARK(rotator_pass)->Arg(0)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMicrosecond);

// One razer call at line_clock state.range(0).
void razer_call(benchmark::State& state)
{
    intro& s = show();
    const int line_clock = static_cast<int>(state.range(0));
    against_floor(
        state,
        [&] {
            s.line_clock = line_clock;
            s.razer();
        },
        reference_razer(s.canvas->pitch, line_clock));
}
BENCHMARK(razer_call)->Arg(600)->Arg(1200)->Arg(1800)->Arg(2400)->Arg(2700)->Unit(benchmark::kMicrosecond);

// A scene's whole canvas pass: the rotator at step 4, then razer at line_clock 1200.
void scene_pass(benchmark::State& state)
{
    intro& s = show();
    const float theta = scene_angle(4);
    const int line_clock = 1200;
    Additions floor = reference_rotator(s.canvas, s.image, theta);
    const Additions lines = reference_razer(s.canvas->pitch, line_clock);
    floor.insert(floor.end(), lines.begin(), lines.end());
    against_floor(
        state,
        [&] {
            s.rotator(s.image, theta);
            s.line_clock = line_clock;
            s.razer();
        },
        floor);
}
BENCHMARK(scene_pass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

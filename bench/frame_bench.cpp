// What one frame of the show costs on the real display (Mesa's software
// OpenGL under Xvfb), without the limiter's sleep.
//
// BM_show plays the whole show once in a fresh OpenGL context, as the main
// loop does (clear, model-view, draw_frame, swap), 0 to 59000 ms in 40 ms
// steps, and reports the median, 99th percentile and worst frame in ms for
// each stretch of the schedule, and the 99th percentile of the CPU time the
// process spent per frame (all threads: less disturbed by other programs on
// the machine than the wall time). Stretches: black (0-10 s), in10to12
// (the pair and the fountains come in), s42first (scenes 4 and 2, 12-14 s),
// s42later (their later stretches), s3before18 (scene 3, 14-16 s, dollying)
// and s3after18 (scene 3 from 18 s on). It runs first, in a fresh context:
// whatever is costly the first time (compiling for a new combination of
// OpenGL state, growing the renderer's memory) shows in it as it would in
// the program. The other benchmarks take a frame apart.
//
// Run from the repository root (the show loads data/), under xvfb-run.
#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gl_display.h"
#include "intro/intro.h"
#include "intro/show_facts.h"
#include "main/init_gl.h"

namespace {

// A stretch of the schedule that the figures are gathered for.
struct Phase {
    const char* name;
    bool (*holds)(int e);
};

const Phase phases[] = {
    {"black", [](int e) { return e < 10000; }},
    {"in10to12", [](int e) { return e >= 10000 && e < 12000; }},
    {"s42first", [](int e) { return scenes_4_and_2_at(e) && e < 14000; }},
    {"s42later", [](int e) { return scenes_4_and_2_at(e) && e >= 16000; }},
    {"s3before18", [](int e) { return e >= 12000 && e < 18000 && !scenes_4_and_2_at(e); }},
    {"s3after18", [](int e) { return e >= 18000 && !scenes_4_and_2_at(e); }},
};

// The show every benchmark draws with, built on first use.
intro& show()
{
    static std::unique_ptr<intro> the_show;
    if (!the_show) {
        open_show_display();
        try {
            the_show = std::make_unique<intro>();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "frame_bench: %s (run it from the repository root)\n", error.what());
            std::exit(1);
        }
    }
    return *the_show;
}

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (all threads, the renderer's included), in ms.
double process_cpu_ms()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The value below which the given fraction of the sorted times lie.
double percentile(const std::vector<double>& sorted, double fraction)
{
    const size_t at = static_cast<size_t>(fraction * (sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}

// The whole show, once, frame by frame, with the GL work finished each frame.
void BM_show(benchmark::State& state)
{
    intro& the_show = show();
    for (auto _ : state) {
        std::vector<std::vector<double>> times(std::size(phases)), cpu_times(std::size(phases));
        double total = 0;
        for (int e = 0; e <= show_length_ms; e += frame_ms) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu_start = process_cpu_ms();
            StartFrame();
            the_show.elapsed_ms = e;
            the_show.draw_frame();
            SDL_GL_SwapBuffers();
            glFinish();
            const double took = ms_since(start);
            total += took;
            for (size_t p = 0; p < std::size(phases); ++p)
                if (phases[p].holds(e)) {
                    times[p].push_back(took);
                    cpu_times[p].push_back(process_cpu_ms() - cpu_start);
                }
        }
        state.SetIterationTime(total / 1000.0);
        for (size_t p = 0; p < std::size(phases); ++p) {
            std::sort(times[p].begin(), times[p].end());
            std::sort(cpu_times[p].begin(), cpu_times[p].end());
            const std::string name = phases[p].name;
            state.counters[name + "_p50"] = percentile(times[p], 0.5);
            state.counters[name + "_p99"] = percentile(times[p], 0.99);
            state.counters[name + "_max"] = times[p].back();
            state.counters[name + "_cpu_p99"] = percentile(cpu_times[p], 0.99);
        }
    }
}
BENCHMARK(BM_show)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame taken apart: each part of draw_frame finished on its own
// (glFinish), so the parts do not overlap as they may in a real frame.
// Median wall time of each part, in ms, over 2 s of scenes 4 and 2
// (range 1) or of scene 3 after 18 s (range 0).
void BM_frame_parts(benchmark::State& state)
{
    intro& the_show = show();
    const bool textured = state.range(0) != 0;
    const int first_ms = textured ? 20000 : 22000;
    std::vector<double> scene4, scene2, scene3, particles, swap;
    auto timed = [](std::vector<double>& into, auto part) {
        const auto start = std::chrono::steady_clock::now();
        part();
        glFinish();
        into.push_back(ms_since(start));
    };
    for (auto _ : state) {
        for (int e = first_ms; e < first_ms + 2000; e += frame_ms) {
            StartFrame();
            the_show.elapsed_ms = e;
            if (textured) {
                timed(scene4, [&] {
                    glPushMatrix();
                    the_show.create_scene4();
                    glPopMatrix();
                });
                timed(scene2, [&] { the_show.create_scene2(); });
            } else {
                timed(scene3, [&] { the_show.create_scene3(); });
            }
            timed(particles, [&] { the_show.draw_fountains(); });
            timed(swap, [] { SDL_GL_SwapBuffers(); });
        }
    }
    auto median = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times.empty() ? 0.0 : times[times.size() / 2];
    };
    if (textured) {
        state.counters["scene4"] = median(scene4);
        state.counters["scene2"] = median(scene2);
    } else {
        state.counters["scene3"] = median(scene3);
    }
    state.counters["particles"] = median(particles);
    state.counters["swap"] = median(swap);
}
BENCHMARK(BM_frame_parts)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("textured")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The rotator's pass over the picture, at a new angle each time.
void BM_rotator(benchmark::State& state)
{
    intro& the_show = show();
    int step = 0;
    for (auto _ : state)
        the_show.rotator(the_show.image, static_cast<float>(step++ / 5.0));
}
BENCHMARK(BM_rotator)->UseRealTime()->Unit(benchmark::kMillisecond);

// The glowing polyline, over scene 3's 2 s cycle of reveal positions.
void BM_razer(benchmark::State& state)
{
    intro& the_show = show();
    int e = 0;
    for (auto _ : state) {
        the_show.line_clock = e % 2000;
        e += frame_ms;
        the_show.razer();
    }
}
BENCHMARK(BM_razer)->UseRealTime()->Unit(benchmark::kMillisecond);

// One upload of the canvas with its smaller levels, as scene 4 (GL_RGB) or
// scene 2 (GL_RGBA) makes it, finished.
void BM_upload(benchmark::State& state)
{
    intro& the_show = show();
    const GLenum format = state.range(0) ? GL_RGBA : GL_RGB;
    glBindTexture(GL_TEXTURE_2D, the_show.texture);
    for (auto _ : state) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, the_show.canvas->w, the_show.canvas->h, format, GL_UNSIGNED_BYTE,
                          the_show.canvas->pixels);
        glFinish();
    }
}
BENCHMARK(BM_upload)->Arg(0)->Arg(1)->ArgName("rgba")->UseRealTime()->Unit(benchmark::kMillisecond);

// The particle pass alone: 4000 runs and draws, finished.
void BM_particles(benchmark::State& state)
{
    intro& the_show = show();
    for (auto _ : state) {
        StartFrame();
        the_show.draw_fountains();
        glFinish();
    }
}
BENCHMARK(BM_particles)->UseRealTime()->Unit(benchmark::kMillisecond);

// 4000 draws of the particle square as the particles make them (push,
// translate, scale, colour, list, pop), finished, with the colour changing
// from draw to draw (range 1) or always the same (range 0), unlit. In Mesa's
// fixed function the unlit current colour of a list without colours is a
// constant of the renderer's fragment state, so every change of it makes a
// new state: what the show's particle pass avoids by lighting each square by
// its own colour (BM_particles shows what it costs there).
void BM_particle_draws(benchmark::State& state)
{
    intro& the_show = show();
    const bool changing = state.range(0) != 0;
    const GLuint list = the_show.fountains[0][0].list_id;
    const int draws = 4000, per_row = 64;
    const float spacing = 0.05f, size = 0.08f;
    for (auto _ : state) {
        StartFrame();
        glTranslatef(-1.6f, -1.0f, -14.0f);
        for (int i = 0; i < draws; ++i) {
            glPushMatrix();
            glTranslatef((i % per_row) * spacing, (i / per_row) * spacing, 0.0f);
            glScalef(size, size, size);
            glColor4f(changing ? (i % 100) / 100.0f : 0.5f, 0.5f, 0.5f, 0.5f);
            glCallList(list);
            glPopMatrix();
        }
        glFinish();
    }
}
BENCHMARK(BM_particle_draws)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("changing_colour")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Scene 4's panel and scene 2's pair, textured, opaque and depth-tested, finished.
void BM_textured_panels(benchmark::State& state)
{
    intro& the_show = show();
    for (auto _ : state) {
        StartFrame();
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glPushMatrix();
        glTranslatef(0, 0, -1);
        glRotatef(180, 0, 0, 1);
        the_show.box();
        glPopMatrix();
        the_show.panel_pair();
        glFinish();
    }
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}
BENCHMARK(BM_textured_panels)->UseRealTime()->Unit(benchmark::kMillisecond);

// The buffer swap to the X display, finished.
void BM_swap(benchmark::State& state)
{
    show();
    for (auto _ : state) {
        SDL_GL_SwapBuffers();
        glFinish();
    }
}
BENCHMARK(BM_swap)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

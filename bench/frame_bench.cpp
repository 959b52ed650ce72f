// What one frame of the show costs on the real display (Mesa's software
// OpenGL under Xvfb), without the limiter's sleep, beside its floor.
//
// BM_show plays the whole show once in a fresh OpenGL context, as the main
// loop does (clear, model-view, draw_frame, swap), 0 to 59000 ms in 40 ms
// steps, each frame finished before the next. Right after each frame it
// draws the same picture again with the least the renderer must do: the
// floor. The floor has everything prepared beforehand: the texture image
// (level 0 only, in the texture's own layout), the matrices the frame drew
// in and the live particles' squares in one array; it clears, uploads the
// image for each textured panel, draws the panels and the squares back to
// back, with no canvas work, no particle motion and no wait between them,
// and swaps. What the real frame does beyond that (the canvas effects, the
// mipmap levels, the particles' motion and their 4000 draws, every wait on
// the renderer's threads) is its cost over the floor. Last it times an
// empty frame (clear and swap): the machine's yardstick.
//
// It prints, per stretch of the schedule (black 0-10 s; the pair and the
// fountains coming in, 10-12 s; scenes 4 and 2 at 12-14 s and later;
// scene 3 dollying at 14-16 s and from 18 s), the median and 99th
// percentile of the real frame and of the floor, and real / floor of the
// medians, in wall time and in processor time (all threads of the process,
// the renderer's included: less disturbed by other programs). Both sides
// are measured frame by frame in the same run, so the ratios hold on a fast
// or a slow machine; the times themselves do not. Every 25th frame is read
// back instead of timed, real and floor, to show that the floor draws the
// same picture: on scene 3's frames they must agree (the squares may fall a
// rounding apart: the floor places them on the processor); on textured
// frames the floor's scene 4 panel carries scene 2's image, which is all the
// texture still holds after the frame.
//
// It runs first, in a fresh context: whatever is costly the first time
// (compiling for a new combination of OpenGL state, growing the renderer's
// memory) shows in it as it would in the program. The other benchmarks take
// a frame apart.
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
#include <string>
#include <vector>

#include "gl_display.h"
#include "intro/intro.h"
#include "common/show_facts.h"
#include "common/init_gl.h"

namespace {

const int checked_every = 25; // frames read back instead of timed

// A stretch of the schedule that the figures are gathered for.
struct Phase {
    const char* name;  // the counters' prefix
    const char* title; // the table's
    bool (*holds)(int e);
};

const Phase phases[] = {
    {"black", "black, 0-10 s", [](int e) { return e < 10000; }},
    {"in10to12", "pair and fountains come in, 10-12 s", [](int e) { return e >= 10000 && e < 12000; }},
    {"s42first", "scenes 4 and 2, 12-14 s", [](int e) { return scenes_4_and_2_at(e) && e < 14000; }},
    {"s42later", "scenes 4 and 2, from 16 s", [](int e) { return scenes_4_and_2_at(e) && e >= 16000; }},
    {"s3before18", "scene 3 dollying, 14-16 s",
     [](int e) { return e >= 12000 && e < 18000 && !scenes_4_and_2_at(e); }},
    {"s3after18", "scene 3, from 18 s", [](int e) { return e >= 18000 && !scenes_4_and_2_at(e); }},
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

// The value below which the given fraction of the times lie.
double percentile(std::vector<double> times, double fraction)
{
    if (times.empty())
        return 0;
    std::sort(times.begin(), times.end());
    const size_t at = static_cast<size_t>(fraction * (times.size() - 1) + 0.5);
    return times[std::min(at, times.size() - 1)];
}

// Wall and processor time of a finished piece of drawing, in ms.
struct Cost {
    double wall, cpu;
};

template <typename Draw> Cost timed(Draw draw)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_ms();
    draw();
    glFinish();
    return {ms_since(start), process_cpu_ms() - cpu_start};
}

// The back buffer as RGBA bytes.
std::vector<GLubyte> back_buffer()
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<GLubyte> pixels(static_cast<size_t>(viewport[2]) * viewport[3] * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// How many pixels of two read-backs differ.
int pixels_apart(const std::vector<GLubyte>& a, const std::vector<GLubyte>& b)
{
    int apart = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        apart += !std::equal(&a[i], &a[i] + 3, &b[i]);
    return apart;
}

// What the floor draws a frame from, gathered after the real frame.
class Prepared {
  public:
    bool textured = false;
    GLfloat colour[4];             // the current colour the frame started with
    GLfloat particle_matrix[16];   // the model-view the particles were drawn in
    std::vector<GLubyte> image;    // the texture's level 0, RGBA
    std::vector<GLfloat> vertices; // the live squares' triangles, x y z
    std::vector<GLfloat> colours;  // and their colours, r g b alpha
    GLuint textures[2] = {0, 0};   // the floor's own, one per textured panel
};

// Puts each live particle's square where its Draw put it, in the particle
// pass's space: fountain k is moved k - 3 along x, the square lies
// particle_depth_offset behind the particle, split into the quad list's two
// triangles.
void place_squares(const intro& the_show, Prepared& prepared)
{
    const GLfloat h = particle_quad_half_side * particle_size;
    const GLfloat corners[6][2] = {{h, h}, {-h, h}, {h, -h}, {h, -h}, {-h, h}, {-h, -h}};
    prepared.vertices.clear();
    prepared.colours.clear();
    for (int k = 0; k < 4; ++k)
        for (const GravityParticle& particle : the_show.fountains[k]) {
            if (particle.life <= 0)
                continue; // adds nothing to the picture
            const GLfloat z = static_cast<GLfloat>(particle.location[2] - particle_depth_offset);
            for (const auto& corner : corners) {
                prepared.vertices.insert(prepared.vertices.end(), {particle.location[0] + (k - 3) + corner[0],
                                                                   particle.location[1] + corner[1], z});
                prepared.colours.insert(prepared.colours.end(), {particle.color[0], particle.color[1],
                                                                 particle.color[2], particle.life});
            }
        }
}

// Gathers, after the real frame, what the floor needs to draw it again.
void prepare_floor(const intro& the_show, Prepared& prepared)
{
    glGetFloatv(GL_MODELVIEW_MATRIX, prepared.particle_matrix);
    prepared.textured = scenes_4_and_2_at(the_show.elapsed_ms);
    if (prepared.textured) {
        prepared.image.resize(static_cast<size_t>(the_show.canvas->w) * the_show.canvas->h * 4);
        glBindTexture(GL_TEXTURE_2D, the_show.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, prepared.image.data());
    }
    place_squares(the_show, prepared);
}

// Uploads the prepared image, level 0 only, into one of the floor's textures.
void upload_floor_image(const intro& the_show, const Prepared& prepared, GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, the_show.canvas->w, the_show.canvas->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 prepared.image.data());
}

// The frame's picture from what was prepared, with the least the renderer
// must do: the panels, then the live squares in one draw.
void floor_frame(intro& the_show, const Prepared& prepared)
{
    StartFrame();
    glColor4fv(prepared.colour);
    // The panels stand where scenes 4, 3 and 2 put them: the particles'
    // matrix less their pass's own translation (and for scene 3 its dolly).
    glLoadMatrixf(prepared.particle_matrix);
    glTranslatef(0, -0.5f, 10);
    if (prepared.textured) {
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        upload_floor_image(the_show, prepared, prepared.textures[0]);
        glPushMatrix();
        glTranslatef(0, 0, -1);
        glRotatef(180, 0, 0, 1);
        the_show.box();
        glPopMatrix();
        upload_floor_image(the_show, prepared, prepared.textures[1]);
    }
    the_show.panel_pair();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glLoadMatrixf(prepared.particle_matrix);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, prepared.vertices.data());
    glColorPointer(4, GL_FLOAT, 0, prepared.colours.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(prepared.vertices.size() / 3));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// What one stretch gathered.
struct PhaseTimes {
    std::vector<double> real_wall, real_cpu, floor_wall, floor_cpu;
};

// Prints the table and sets the counters.
void report(benchmark::State& state, const std::vector<PhaseTimes>& times,
            const std::vector<double>& empty_wall, const std::vector<double>& empty_cpu, int scene3_checked,
            int scene3_worst)
{
    std::printf("\nframe_bench: the show frame by frame on %s, each frame from its clear to its\n"
                "finished swap, without the limiter's sleep; floor: the same picture drawn again right\n"
                "after from what was prepared; ratio: real / floor of the medians.\n\n",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("%-36s %6s %17s %17s %6s %20s\n", "stretch", "frames", "real ms p50 p99", "floor ms p50 p99",
                "ratio", "cpu real floor ratio");
    for (size_t p = 0; p < std::size(phases); ++p) {
        const PhaseTimes& t = times[p];
        const double real50 = percentile(t.real_wall, 0.5), floor50 = percentile(t.floor_wall, 0.5);
        const double cpu_real = percentile(t.real_cpu, 0.5), cpu_floor = percentile(t.floor_cpu, 0.5);
        std::printf("%-36s %6zu %8.2f %8.2f %8.2f %8.2f %6.2f %6.2f %6.2f %6.2f\n", phases[p].title,
                    t.real_wall.size(), real50, percentile(t.real_wall, 0.99), floor50,
                    percentile(t.floor_wall, 0.99), real50 / floor50, cpu_real, cpu_floor,
                    cpu_real / cpu_floor);
        const std::string name = phases[p].name;
        state.counters[name + "_p50"] = real50;
        state.counters[name + "_p99"] = percentile(t.real_wall, 0.99);
        state.counters[name + "_floor_p50"] = floor50;
        state.counters[name + "_ratio"] = real50 / floor50;
        state.counters[name + "_cpu_ratio"] = cpu_real / cpu_floor;
    }
    std::printf("\nyardstick, an empty frame (clear and swap): %.2f ms wall, %.2f ms processor (medians)\n",
                percentile(empty_wall, 0.5), percentile(empty_cpu, 0.5));
    std::printf("floor against real, %d scene 3 frames read back: at most %d pixels apart\n\n",
                scene3_checked, scene3_worst);
    state.counters["empty_p50"] = percentile(empty_wall, 0.5);
    state.counters["floor_pixels_apart_max"] = scene3_worst;
}

// The whole show, once, frame by frame, each frame beside its floor.
void BM_show(benchmark::State& state)
{
    intro& the_show = show();
    Prepared prepared;
    glGenTextures(2, prepared.textures);
    for (GLuint texture : prepared.textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, the_show.texture);
    for (auto _ : state) {
        std::vector<PhaseTimes> times(std::size(phases));
        std::vector<double> empty_wall, empty_cpu;
        int scene3_checked = 0, scene3_worst = 0;
        double total = 0;
        for (int e = 0; e <= show_length_ms; e += frame_ms) {
            const bool check = (e / frame_ms) % checked_every == checked_every - 1;
            glGetFloatv(GL_CURRENT_COLOR, prepared.colour);
            std::vector<GLubyte> real_pixels, floor_pixels;
            const Cost real = timed([&] {
                StartFrame();
                the_show.elapsed_ms = e;
                the_show.draw_frame();
                if (check)
                    real_pixels = back_buffer();
                SDL_GL_SwapBuffers();
            });
            total += real.wall;

            // The floor leaves the next real frame what this one left it.
            GLfloat last_colour[4];
            glGetFloatv(GL_CURRENT_COLOR, last_colour);
            prepare_floor(the_show, prepared);
            const Cost floor = timed([&] {
                floor_frame(the_show, prepared);
                if (check)
                    floor_pixels = back_buffer();
                SDL_GL_SwapBuffers();
            });
            glColor4fv(last_colour);
            glBindTexture(GL_TEXTURE_2D, the_show.texture);

            const Cost empty = timed([] {
                StartFrame();
                SDL_GL_SwapBuffers();
            });
            if (check) {
                if (!prepared.textured) {
                    ++scene3_checked;
                    scene3_worst = std::max(scene3_worst, pixels_apart(real_pixels, floor_pixels));
                }
                continue;
            }
            empty_wall.push_back(empty.wall);
            empty_cpu.push_back(empty.cpu);
            for (size_t p = 0; p < std::size(phases); ++p)
                if (phases[p].holds(e)) {
                    times[p].real_wall.push_back(real.wall);
                    times[p].real_cpu.push_back(real.cpu);
                    times[p].floor_wall.push_back(floor.wall);
                    times[p].floor_cpu.push_back(floor.cpu);
                }
        }
        state.SetIterationTime(total / 1000.0);
        report(state, times, empty_wall, empty_cpu, scene3_checked, scene3_worst);
    }
    glDeleteTextures(2, prepared.textures);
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
    auto timed_part = [](std::vector<double>& into, auto part) { into.push_back(timed(part).wall); };
    for (auto _ : state) {
        for (int e = first_ms; e < first_ms + 2000; e += frame_ms) {
            StartFrame();
            the_show.elapsed_ms = e;
            if (textured) {
                timed_part(scene4, [&] {
                    glPushMatrix();
                    the_show.create_scene4();
                    glPopMatrix();
                });
                timed_part(scene2, [&] { the_show.create_scene2(); });
            } else {
                timed_part(scene3, [&] { the_show.create_scene3(); });
            }
            timed_part(particles, [&] { the_show.draw_fountains(); });
            timed_part(swap, [] { SDL_GL_SwapBuffers(); });
        }
    }
    auto median = [](const std::vector<double>& times) { return percentile(times, 0.5); };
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
    const float spacing = 0.05f;
    for (auto _ : state) {
        StartFrame();
        glTranslatef(-1.6f, -1.0f, -14.0f);
        for (int i = 0; i < draws; ++i) {
            glPushMatrix();
            glTranslatef((i % per_row) * spacing, (i / per_row) * spacing, 0.0f);
            glScalef(particle_size, particle_size, particle_size);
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

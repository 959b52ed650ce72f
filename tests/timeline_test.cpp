// The timeline on the real display: which scenes a show time draws, the
// particle pass, and the OpenGL state one frame hands to the next, all read
// back from OpenGL. SDL_GetTicks is defined here, so the show clock that
// run() reads is one this test sets.
#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gl_display.h"
#include "gl_errors.h"
#include "gl_feedback.h"
#include "projection.h"
#include "intro/intro.h"
#include "common/init_gl.h"
#include "particles/particle_random.h"

namespace {

Uint32 clock_ms = 0;

} // namespace

extern "C" Uint32 SDL_GetTicks(void)
{
    return clock_ms;
}

namespace {

const int screen_w = frame_width, screen_h = frame_height;

class Timeline : public testing::Test {
  protected:
    void SetUp() override
    {
        open_show_display();
        restore_start_up_state(); // each test starts from a fresh start-up
        show = std::make_unique<intro>();
    }

    // Draws the frame of show time e after the main loop's clear and matrix.
    void draw_at(Sint32 e)
    {
        StartFrame();
        show->elapsed_ms = e;
        show->draw_frame();
        expect_no_gl_error("a frame");
    }

    std::unique_ptr<intro> show;
};

// The model-view matrix as OpenGL holds it.
std::vector<float> model_view()
{
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

// The depth buffer at a window position (x to the right, y upwards).
float depth_at(int x, int y)
{
    float depth = 0;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

// The window depth of a point at eye-space depth z under the show's projection.
float window_depth(double z)
{
    return static_cast<float>(eye_to_window(0, 0, z).depth);
}

int texture_width()
{
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

// Shrinks the show's texture to one texel, so a frame's upload shows.
void shrink_texture()
{
    const GLubyte texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
}

TEST_F(Timeline, ScheduleDrawsSceneThreeOrScenesFourAndTwo)
{
    // Observed through what ran: scene 3 sets line_clock to e mod 2000 and
    // uploads nothing; scene 2 runs last in its frame with e mod 6000, and
    // scene 4 leaves its panel, 2 units away, in the depth buffer while
    // scene 2's pair lies 3 units away beside it. Scene 3 alone for the first
    // 12 s, then scenes 4 and 2 for the first half of every 4 s.
    struct Case {
        Sint32 e;
        bool scenes_4_and_2;
    };
    const Case cases[] = {{0, false},     {4000, false},  {8000, false},  {9999, false},
                          {10000, false}, {10001, false}, {11999, false}, {12000, true},
                          {13999, true},  {14000, false}, {16000, true},  {18000, false},
                          {56000, true},  {57999, true},  {58000, false}, {59000, false}};
    for (const Case& c : cases) {
        const Sint32 e = c.e;
        SCOPED_TRACE(e);
        EXPECT_EQ(scenes_4_and_2_at(e), c.scenes_4_and_2) << "the schedule the benchmarks go by";
        shrink_texture();
        draw_at(e);
        if (c.scenes_4_and_2) {
            EXPECT_EQ(show->line_clock, e % 6000);
            EXPECT_EQ(texture_width(), 512);
            EXPECT_FLOAT_EQ(depth_at(screen_w / 2, screen_h / 2), window_depth(-2.0));
            EXPECT_NEAR(depth_at(10, screen_h / 2), window_depth(-3.0), 1e-6);
        } else {
            EXPECT_EQ(show->line_clock, e % 2000);
            EXPECT_EQ(texture_width(), 1);
            EXPECT_EQ(depth_at(screen_w / 2, screen_h / 2), 1.0f);
        }
    }
}

TEST_F(Timeline, ParticlePassSeesOnlyTheMainTranslationAndSceneThreesDolly)
{
    // The pass starts at (0, 0.5, -10) after the main loop's -1 and its 4000
    // translations add up to nothing; scene 4's translation is popped, scene
    // 3's dolly, (e - 13000) / 50 - 100 while that is below 0, is not.
    struct Case {
        Sint32 e;
        float z; // the matrix's z translation, worked out by hand
    };
    const Case cases[] = {
        {999, -1 - 340.02f - 10}, // scene 3: (999 - 13000) / 50 - 100
        {12345, -11},             // scenes 4 and 2: no dolly
        {14000, -1 - 80 - 10},    // scene 3: 1000 / 50 - 100
        {17999, -11},             // scenes 4 and 2
        {18000, -11},             // scene 3, its dolly just reached 0
        {20000, -11},             // scenes 4 and 2
        {46000, -11},             // scene 3, dolly long over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        draw_at(c.e);
        EXPECT_EQ(model_view(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.5f, c.z, 1}));
    }
}

TEST_F(Timeline, FrameEndsInTheParticleStateWhateverWasDrawn)
{
    for (Sint32 e : {999, 12000, 12345, 14000, 19000, 56000, 58000}) {
        SCOPED_TRACE(e);
        draw_at(e);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
        GLint source = 0, destination = 0, bound = 0, shading = 0;
        glGetIntegerv(GL_BLEND_SRC, &source);
        glGetIntegerv(GL_BLEND_DST, &destination);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_SHADE_MODEL, &shading);
        EXPECT_EQ(source, GL_SRC_ALPHA);
        EXPECT_EQ(destination, GL_ONE);
        EXPECT_EQ(static_cast<GLuint>(bound), show->texture);
        EXPECT_EQ(shading, GL_SMOOTH);
        float ambient[4];
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
        EXPECT_EQ(std::vector<float>(ambient, ambient + 4), std::vector<float>({0.2f, 0.2f, 0.2f, 1}));

        // The last particle drawn is particle 999 of fountains[3], its life the alpha.
        const GravityParticle& last = show->fountains[3][999];
        float color[4];
        glGetFloatv(GL_CURRENT_COLOR, color);
        EXPECT_EQ(color[0], last.color[0]);
        EXPECT_EQ(color[1], last.color[1]);
        EXPECT_EQ(color[2], last.color[2]);
        EXPECT_EQ(color[3], last.life);
    }
}

TEST_F(Timeline, FirstFrameStartsInStartUpStateWithWhiteAndAnEmptyTexture)
{
    // What construction hands to the first frame: nothing it did may show.
    float color[4];
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(std::vector<float>(color, color + 4), std::vector<float>({1, 1, 1, 1}));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0, depth_function = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_function);
    EXPECT_EQ(static_cast<GLuint>(bound), show->texture);
    EXPECT_EQ(depth_function, GL_LEQUAL);
    EXPECT_EQ(texture_width(), 0);
    EXPECT_EQ(model_view(), std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    for (const std::vector<GravityParticle>& fountain : show->fountains)
        for (const GravityParticle& particle : fountain)
            ASSERT_EQ(particle.life, 0.0f);
}

// The colour a window pixel holds, 0 to 255 per channel (x right, y up).
std::vector<int> pixel_at(int x, int y)
{
    GLubyte rgb[3];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST_F(Timeline, SceneThreePanelsTakeTheColourOfTheLastParticleOfThePreviousFrame)
{
    // A pixel of the pair, away from the fountains, that the panel strip
    // covers twice: each cover adds the current colour weighted by its alpha,
    // both in 8 bits, and the renderer's 8-bit product may be 1 off.
    const int x = 100, y = screen_h - 150;
    draw_at(18000);
    EXPECT_EQ(pixel_at(x, y), std::vector<int>({255, 255, 255})); // white in the first frame

    for (Sint32 e = 18040; e < 18800; e += 40) {
        SCOPED_TRACE(e);
        const GravityParticle last = show->fountains[3][999];
        draw_at(e);
        const float alpha = std::round(std::min(std::max(last.life, 0.0f), 1.0f) * 255);
        const std::vector<int> seen = pixel_at(x, y);
        for (int c = 0; c < 3; ++c) {
            const float once = std::round(std::round(last.color[c] * 255) * alpha / 255);
            EXPECT_NEAR(seen[c], std::min(2 * once, 255.0f), 2.0) << "channel " << c;
        }
    }
}

TEST_F(Timeline, ParticlesRunInterleavedFromTheirOrigin)
{
    // Feedback under an orthographic projection returns every particle's
    // square in eye space: particle i of fountain k is the (4i + k)th drawn,
    // one unit apart per fountain, and spawned with the (4i + k)th draws.
    std::vector<GravityParticle> unborn[4];
    for (int k = 0; k < 4; ++k)
        unborn[k] = show->fountains[k];
    const Sint32 e = 14000; // scene 3, dolly (14000 - 13000) / 50 - 100 = -80
    const float half = 10, depth = 200;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -depth, depth);
    glMatrixMode(GL_MODELVIEW);
    seed_particle_random(77);
    const auto polygons = window_polygons([&] { draw_at(e); });
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    // The centre of each triangle's bounding box, in eye space.
    struct Point {
        float x, y, z;
    };
    std::vector<Point> triangles;
    for (const FeedbackPolygon& polygon : polygons) {
        ASSERT_EQ(polygon.size(), 3u);
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for (const FeedbackVertex& v : polygon)
            for (int c = 0; c < 3; ++c) {
                const float at = c == 0 ? v.x : c == 1 ? v.y : v.z;
                low[c] = std::min(low[c], at);
                high[c] = std::max(high[c], at);
            }
        triangles.push_back({((low[0] + high[0]) / 2 / (screen_w / 2.0f) - 1) * half,
                             ((low[1] + high[1]) / 2 / (screen_h / 2.0f) - 1) * half,
                             -((low[2] + high[2]) / 2 * 2 - 1) * depth});
    }
    const size_t panel_triangles = 2 * 198;
    ASSERT_EQ(triangles.size(), panel_triangles + 4000 * 2);

    seed_particle_random(77);
    for (int i = 0; i < 1000; ++i) {
        for (int k = 0; k < 4; ++k) {
            GravityParticle& replay = unborn[k][i];
            replay.Run();
            const GravityParticle& particle = show->fountains[k][i];
            ASSERT_EQ(std::vector<float>(particle.speed, particle.speed + 3),
                      std::vector<float>(replay.speed, replay.speed + 3))
                << "particle " << i << " of fountain " << k;
            ASSERT_EQ(particle.life, replay.life);
            const Point& drawn = triangles[panel_triangles + 2 * (4 * i + k)];
            const float tolerance = 2e-3f;
            ASSERT_NEAR(drawn.x, k - 3 + particle.location[0], tolerance) << i << " " << k;
            ASSERT_NEAR(drawn.y, 0.5f + particle.location[1], tolerance) << i << " " << k;
            ASSERT_NEAR(drawn.z, -1 - 80 - 10 + particle.location[2] - 4, 0.05f) << i << " " << k;
        }
    }
}

// The whole window as OpenGL holds it, RGBA.
std::vector<Uint8> read_window()
{
    std::vector<Uint8> window(screen_w * screen_h * 4);
    glReadPixels(0, 0, screen_w, screen_h, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    return window;
}

// The fountains draw from a sequence of their own: whatever else in the
// process draws from the C library's rand() (OpenGL drivers do) leaves the
// particles of a seed as they are.
TEST_F(Timeline, OtherUsersOfRandLeaveTheParticlesAlone)
{
    std::vector<GravityParticle> born[2];
    for (int run = 0; run < 2; ++run) {
        for (std::vector<GravityParticle>& fountain : show->fountains)
            for (GravityParticle& particle : fountain)
                particle.life = 0; // every particle respawns this frame
        seed_particle_random(31);
        std::srand(31);
        for (int i = 0; i < run * 50; ++i)
            std::rand();
        draw_at(1000);
        born[run] = show->fountains[3];
    }
    ASSERT_EQ(born[0].size(), 1000u);
    for (size_t i = 0; i < born[0].size(); ++i)
        ASSERT_EQ(std::memcmp(&born[0][i], &born[1][i], sizeof(GravityParticle)), 0) << "particle " << i;
}

TEST_F(Timeline, ParticlePassDrawsExactlyWhatThePlainColourPathDraws)
{
    // The pass lights each particle by its own colour (a renderer speed-up);
    // its pixels must be those of the plain unlit, smoothly shaded drawing.
    // Seven units closer than in the show, the squares cover more pixels.
    for (Sint32 e = 0; e < 2000; e += 40) // lives from young to dead
        draw_at(e);
    const float closer = 7;
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<GravityParticle> before[4];
        for (int k = 0; k < 4; ++k)
            before[k] = show->fountains[k];
        const unsigned seed = 500 + frame;

        seed_particle_random(seed);
        StartFrame();
        glTranslatef(0, 0, closer);
        show->draw_fountains();
        expect_no_gl_error("the particle pass");
        const std::vector<Uint8> lit = read_window();

        for (int k = 0; k < 4; ++k)
            show->fountains[k] = before[k];
        seed_particle_random(seed);
        StartFrame();
        glTranslatef(0, 0, closer);
        glTranslatef(0, 0.5f, -10);
        for (size_t i = 0; i < before[0].size(); ++i) {
            glTranslatef(-3, 0, 0);
            show->fountains[0][i].Run();
            for (int k = 1; k < 4; ++k) {
                glTranslatef(1, 0, 0);
                show->fountains[k][i].Run();
            }
        }
        const std::vector<Uint8> plain = read_window();

        const size_t drawn = lit.size() - std::count(lit.begin(), lit.end(), 0);
        EXPECT_GT(drawn, 10000u);
        ASSERT_TRUE(lit == plain);
    }
}

TEST(TimelineClock, RunTakesShowTimeFromTheTickModulo2To32)
{
    open_show_display();
    struct Case {
        Uint32 start, later;
    };
    for (Case c : {Case{5000, 999}, Case{0xFFFFF000u, 12345}, Case{0xFFFFFFFFu, 59000}}) {
        SCOPED_TRACE(c.start);
        clock_ms = c.start;
        intro show;
        clock_ms = c.start + c.later;
        glLoadIdentity();
        glTranslatef(0.0f, 0.0f, -1.0f);
        show.run();
        expect_no_gl_error("a frame");
        EXPECT_EQ(show.elapsed_ms, static_cast<Sint32>(c.later));
        EXPECT_EQ(show.line_clock,
                  static_cast<Sint32>(scenes_4_and_2_at(c.later) ? c.later % 6000 : c.later % 2000));
    }
}

} // namespace

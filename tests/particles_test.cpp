// The fountain particle on a real OpenGL display. `particle_random` is
// defined here, so the particles linked into this executable draw the values
// a test scripts.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "gl_display.h"
#include "gl_errors.h"
#include "gl_feedback.h"
#include "particles/particle_random.h"
#include "particles/particles.h"

namespace {

std::deque<int> draws; // the values the next draws return
int stray_draws = 0;   // draws beyond the script

} // namespace

int particle_random()
{
    if (draws.empty()) {
        ++stray_draws;
        return 0;
    }
    const int value = draws.front();
    draws.pop_front();
    return value;
}

namespace {

// A respawn worked out by hand: the draws are sign and magnitude for x, y, z, then
// burn rate, life, red, green, blue.
const std::vector<int> example_draws = {1, 0, 2, 399, 3, 200, 399, 0, 50, 99, 0};

class Particle : public testing::Test {
  protected:
    void SetUp() override
    {
        open_show_display();
        draws.clear();
        stray_draws = 0;
    }
    void TearDown() override { EXPECT_EQ(stray_draws, 0) << "the particles drew more often than scripted"; }

    static void script(const std::vector<int>& values) { draws.assign(values.begin(), values.end()); }
};

// Counts the display-list names in use among the first 100000.
int count_lists()
{
    int lists = 0;
    for (GLuint name = 1; name <= 100000; ++name)
        lists += glIsList(name) ? 1 : 0;
    return lists;
}

// Checks that a polygon has exactly the given corners, in any order.
void expect_same_corners(const FeedbackPolygon& polygon, std::vector<std::vector<float>> want)
{
    ASSERT_EQ(polygon.size(), want.size());
    for (const FeedbackVertex& v : polygon) {
        bool found = false;
        for (auto it = want.begin(); it != want.end() && !found; ++it) {
            if (std::abs(v.x - (*it)[0]) < 1e-5f && std::abs(v.y - (*it)[1]) < 1e-5f &&
                std::abs(v.z - (*it)[2]) < 1e-5f) {
                want.erase(it);
                found = true;
            }
        }
        EXPECT_TRUE(found) << "unexpected corner (" << v.x << ", " << v.y << ", " << v.z << ")";
    }
}

// The particle quad of the list, as two triangles of the strip (0.1, 0.1),
// (-0.1, 0.1), (0.1, -0.1), (-0.1, -0.1) in the plane z = 0.
void expect_particle_quad(const std::vector<FeedbackPolygon>& polygons, float cx = 0, float cy = 0,
                          float cz = 0, float half = 0.1f)
{
    ASSERT_EQ(polygons.size(), 2u);
    expect_same_corners(polygons[0],
                        {{cx + half, cy + half, cz}, {cx - half, cy + half, cz}, {cx + half, cy - half, cz}});
    expect_same_corners(polygons[1],
                        {{cx - half, cy + half, cz}, {cx + half, cy - half, cz}, {cx - half, cy - half, cz}});
}

TEST_F(Particle, ConstructedIsDeadAndItsListDrawsTheBareSquare)
{
    // Construction draws nothing: every scripted value is still there after it.
    script(example_draws);
    GravityParticle particle;
    EXPECT_EQ(draws.size(), example_draws.size()) << "construction drew a random value";
    draws.clear();
    EXPECT_EQ(particle.life, 0.0f);
    EXPECT_EQ(particle.burn_rate, 0.0f);
    ASSERT_NE(particle.list_id, 0u);
    EXPECT_TRUE(glIsList(particle.list_id));

    // The list holds vertices only: they take the colour and texture
    // coordinate that are current when it is called.
    glColor4f(0.25f, 0.5f, 0.75f, 0.125f);
    glTexCoord2f(0.3f, 0.6f);
    auto polygons = feedback_polygons([&] { glCallList(particle.list_id); });
    expect_particle_quad(polygons);
    for (const FeedbackPolygon& polygon : polygons) {
        for (const FeedbackVertex& v : polygon) {
            EXPECT_FLOAT_EQ(v.color[0], 0.25f);
            EXPECT_FLOAT_EQ(v.color[3], 0.125f);
            EXPECT_FLOAT_EQ(v.tex[0], 0.3f);
            EXPECT_FLOAT_EQ(v.tex[1], 0.6f);
        }
    }
}

TEST_F(Particle, FourThousandCopiesShareTheOneListAndOutliveTheirSource)
{
    const int lists_before = count_lists();
    std::vector<GravityParticle> copies;
    GLuint source_list = 0;
    {
        GravityParticle source;
        source_list = source.list_id;
        for (int i = 0; i < 4000; ++i)
            copies.push_back(source);
    }
    EXPECT_EQ(count_lists(), lists_before + 1);
    for (const GravityParticle& copy : copies) {
        ASSERT_EQ(copy.list_id, source_list);
        ASSERT_EQ(copy.life, 0.0f);
        ASSERT_EQ(copy.burn_rate, 0.0f);
    }

    GravityParticle& copy = copies.back();
    copy.location[0] = copy.location[1] = 0.0f;
    copy.location[2] = 4.0f; // drawn at z = 0
    copy.color[0] = copy.color[1] = copy.color[2] = 1.0f;
    copy.life = 1.0f;
    auto polygons = feedback_polygons([&] { copy.Draw(); });
    expect_particle_quad(polygons, 0, 0, 0, 0.1f * 0.08f);
}

TEST_F(Particle, WorkedExampleSpawnsMovesAndDrawsOneStepPastTheEmitter)
{
    GravityParticle particle;
    script(example_draws);
    // A translation that brings the particle into view: (x - 1.5, y - 1.5, z).
    auto polygons = feedback_polygons([&] {
        glTranslatef(-1.5f, -1.5f, 4.0f);
        particle.Run();
    });
    EXPECT_TRUE(draws.empty()) << "a respawn takes exactly 11 draws";

    // Worked out by hand from the draws: speed (+0, -399, +200) / 12800 per
    // frame, gravity one step of -0.0005 already added to the speed, burn
    // 0.04 + 399 * 0.00005, life 0.75 - 200 / 400 less one burn, colour
    // (50, 99, 0) / 100, and one step from the emitter at (1.5, 1.5, 0).
    EXPECT_EQ(particle.burn_rate, 0.05995f);
    EXPECT_FLOAT_EQ(particle.life, 0.19005f);
    EXPECT_EQ(particle.color[0], 0.5f);
    EXPECT_EQ(particle.color[1], 0.99f);
    EXPECT_EQ(particle.color[2], 0.0f);
    EXPECT_EQ(particle.acc[0], 0.0f);
    EXPECT_EQ(particle.acc[1], -0.0005f);
    EXPECT_EQ(particle.acc[2], 0.0f);
    EXPECT_EQ(particle.speed[0], 0.0f);
    EXPECT_FLOAT_EQ(particle.speed[1], -0.031671875f);
    EXPECT_EQ(particle.speed[2], 0.015625f);
    EXPECT_EQ(particle.location[0], 1.5f);
    EXPECT_FLOAT_EQ(particle.location[1], 1.468328125f);
    EXPECT_EQ(particle.location[2], 0.015625f);

    // Drawn at the stepped position, 4 units further away, in its colour with
    // the burnt life as alpha.
    expect_particle_quad(polygons, particle.location[0] - 1.5f, particle.location[1] - 1.5f,
                         particle.location[2], 0.1f * 0.08f); // the quad's half side, scaled
    EXPECT_NEAR(polygons[0][0].z, 0.015625, 1e-5);
    for (const FeedbackPolygon& polygon : polygons) {
        for (const FeedbackVertex& v : polygon) {
            EXPECT_FLOAT_EQ(v.color[0], 0.5f);
            EXPECT_FLOAT_EQ(v.color[1], 0.99f);
            EXPECT_FLOAT_EQ(v.color[2], 0.0f);
            EXPECT_FLOAT_EQ(v.color[3], 0.19005f);
        }
    }
}

struct SpeedCase {
    int sign_draw, magnitude_draw;
    double component;
};

TEST_F(Particle, SpeedTakesASignAndAMagnitudeDrawPerAxisInOrder)
{
    const SpeedCase cases[] = {
        {1, 0, 0.0},
        {2, 0, 0.0},
        {1, 399, 399 / 12800.0},
        {2, 399, -399 / 12800.0},
        {7, 400, 0.0},
        {9, 401, 1 / 12800.0},
        {0, 1, -1 / 12800.0},
        {RAND_MAX, 57, 57 / 12800.0},
        {4, RAND_MAX, -47 / 12800.0}, // RAND_MAX, 2147483647, is 47 past a multiple of 400
    };
    for (const SpeedCase& c : cases) {
        for (int axis = 0; axis < 3; ++axis) {
            // The case on one axis; the other two get distinct fixed values.
            std::vector<int> six = {3, 100, 3, 200, 3, 300};
            six[2 * axis] = c.sign_draw;
            six[2 * axis + 1] = c.magnitude_draw;
            script(six);
            GravityParticle particle;
            particle.SpeedInit();
            for (int i = 0; i < 3; ++i) {
                const double want = i == axis ? c.component : (i + 1) * 100 / 12800.0;
                EXPECT_EQ(particle.speed[i], static_cast<float>(want))
                    << "draws " << c.sign_draw << ", " << c.magnitude_draw << " on axis " << axis;
            }
            EXPECT_TRUE(draws.empty());
        }
    }
}

struct BurnCase {
    int burn_draw, life_draw, red_draw, green_draw, blue_draw;
    float burn_rate, life, red, green, blue;
};

TEST_F(Particle, ColourAndBurnFollowTheirFiveDraws)
{
    const BurnCase cases[] = {
        {0, 0, 0, 0, 0, 0.04f, 0.25f, 0.0f, 0.0f, 0.0f},
        {399, 399, 99, 99, 99, 0.05995f, 1.2475f, 0.99f, 0.99f, 0.99f},
        {400, 400, 100, 100, 100, 0.04f, 0.25f, 0.0f, 0.0f, 0.0f},
        {1, 200, 50, 1, 150, 0.04005f, 0.75f, 0.5f, 0.01f, 0.5f},
        // RAND_MAX, 2147483647, is 47 past a multiple of 400 and of 100.
        {RAND_MAX, RAND_MAX, RAND_MAX, 7, 42, 0.04235f, 0.3675f, 0.47f, 0.07f, 0.42f},
    };
    for (const BurnCase& c : cases) {
        script({c.burn_draw, c.life_draw, c.red_draw, c.green_draw, c.blue_draw});
        GravityParticle particle;
        particle.ColorBurnInit();
        EXPECT_TRUE(draws.empty());
        // Burn and life exactly: worked out in double precision and rounded
        // once, they are the floats nearest to the decimal values.
        EXPECT_EQ(particle.burn_rate, c.burn_rate) << "burn draw " << c.burn_draw;
        EXPECT_EQ(particle.life, c.life) << "life draw " << c.life_draw;
        EXPECT_FLOAT_EQ(particle.color[0], c.red);
        EXPECT_FLOAT_EQ(particle.color[1], c.green);
        EXPECT_FLOAT_EQ(particle.color[2], c.blue);
    }
}

TEST_F(Particle, EveryLifeLastsFrom5To32Frames)
{
    int shortest = 1000, longest = 0;
    for (int burn_draw = 0; burn_draw < 400; ++burn_draw) {
        for (int life_draw = 0; life_draw < 400; ++life_draw) {
            script({burn_draw, life_draw, 0, 0, 0});
            GravityParticle particle;
            particle.ColorBurnInit();
            int frames = 0;
            do {
                particle.Burn();
                ++frames;
            } while (particle.life > 0.0f);
            shortest = std::min(shortest, frames);
            longest = std::max(longest, frames);
        }
    }
    EXPECT_EQ(shortest, 5);
    EXPECT_EQ(longest, 32);
}

TEST_F(Particle, RunDrawsEveryFrameOfALifeAndRespawnsInTheNext)
{
    struct Span {
        int burn_draw, life_draw, frames;
    };
    for (Span span : {Span{399, 0, 5}, Span{0, 399, 32}}) {
        GravityParticle particle;
        script({1, 10, 1, 10, 1, 10, span.burn_draw, span.life_draw, 0, 0, 0});
        particle.Run();
        ASSERT_TRUE(draws.empty());
        int frames = 1;
        while (particle.life > 0.0f) {
            particle.Run();
            ++frames;
        }
        EXPECT_EQ(frames, span.frames);
        // The last frame was still drawn, with its spent life as alpha.
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_LE(current[3], 0.0f);

        script(example_draws);
        particle.Run();
        EXPECT_TRUE(draws.empty()) << "the frame after the last one respawns";
        EXPECT_EQ(particle.acc[1], -0.0005f);
    }
}

TEST_F(Particle, OnlyALifeAtOrBelowZeroRespawns)
{
    struct LifeCase {
        float life;
        bool respawns;
    };
    const LifeCase cases[] = {{0.0f, true}, {-0.0f, true}, {-0.2f, true}, {1e-30f, false}, {0.5f, false}};
    for (LifeCase c : cases) {
        GravityParticle particle;
        script(example_draws);
        particle.Run(); // a first life, so the fields are set
        script(example_draws);
        particle.life = c.life;
        particle.Run();
        EXPECT_EQ(draws.empty(), c.respawns) << "life " << c.life;
        draws.clear();
    }
}

TEST_F(Particle, BurnGoesBelowZeroAndMotionAddsAccelerationThenVelocity)
{
    GravityParticle particle;
    particle.life = 0.1f;
    particle.burn_rate = 0.3f;
    particle.Burn();
    // 0.1 - 0.3, worked out in single precision: the difference of the two
    // floats lies halfway between two floats and rounds to the even one,
    // -0.20000002, not to the float nearest -0.2.
    EXPECT_EQ(particle.life, -0.20000002f);
    EXPECT_NEAR(particle.life, -0.2, 1e-7);

    // Binary fractions, so every sum is exact: the acceleration is added to
    // the speed, then the new speed to the location, which starts away from
    // the origin so that a location set to the speed would show.
    const float location[3] = {1, 2, 3}, speed[3] = {0.5f, 0.25f, 0.125f}, acc[3] = {0, -0.0625f, 0.5f};
    std::memcpy(particle.location, location, sizeof location);
    std::memcpy(particle.speed, speed, sizeof speed);
    std::memcpy(particle.acc, acc, sizeof acc);
    particle.AddAcceleration();
    particle.AddVelocity();
    const float want_speed[3] = {0.5f, 0.1875f, 0.625f}, want_location[3] = {1.5f, 2.1875f, 3.625f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(particle.speed[i], want_speed[i]) << "axis " << i;
        EXPECT_EQ(particle.location[i], want_location[i]) << "axis " << i;
        EXPECT_EQ(particle.acc[i], acc[i]) << "axis " << i;
    }
}

TEST_F(Particle, GravityGrowsEveryFrameOfALifeAndOnlyARespawnResetsIt)
{
    GravityParticle particle;
    script({1, 40, 1, 80, 2, 120, 0, 399, 0, 0, 0}); // the longest life: 32 frames
    const double sx = 40 / 12800.0, sy = 80 / 12800.0, sz = -120 / 12800.0;
    for (int k = 1; k <= 32; ++k) {
        particle.Run();
        ASSERT_NEAR(particle.acc[1], -0.0005 * k, 1e-6) << "frame " << k;
        EXPECT_NEAR(particle.speed[1], sy - 0.0005 * k * (k + 1) / 2, 1e-5);
        EXPECT_NEAR(particle.location[0], 1.5 + k * sx, 1e-5);
        EXPECT_NEAR(particle.location[1], 1.5 + k * sy - 0.0005 * k * (k + 1) * (k + 2) / 6, 1e-4);
        EXPECT_NEAR(particle.location[2], k * sz, 1e-5);
    }
    EXPECT_LE(particle.life, 0.0f);
    script(example_draws);
    particle.Run();
    EXPECT_EQ(particle.acc[1], -0.0005f);
}

TEST_F(Particle, TheSameDrawsGiveTheSameSpawnWhateverCameBefore)
{
    GravityParticle fresh;
    GravityParticle used = fresh;
    script({2, 17, 5, 300, 8, 99, 123, 321, 12, 34, 56});
    used.Run();
    for (int frame = 0; frame < 9; ++frame)
        used.Run();
    used.life = 0.0f;

    script(example_draws);
    fresh.Run();
    script(example_draws);
    used.Run();
    EXPECT_EQ(std::memcmp(&fresh, &used, sizeof fresh), 0);
}

TEST_F(Particle, DrawRestoresTheMatrixAndLeavesItsColourCurrent)
{
    const float lives[] = {0.5f, 1.75f, 0.0f, -0.3f};
    for (float life : lives) {
        glLoadIdentity();
        glTranslatef(0.25f, -0.5f, -1.0f);
        glRotatef(30.0f, 0.0f, 1.0f, 0.0f);
        GLfloat before[16], after[16], current[4];
        glGetFloatv(GL_MODELVIEW_MATRIX, before);

        GravityParticle particle;
        const float color[3] = {0.1f, 0.6f, 0.9f}, location[3] = {0.3f, -0.7f, 2.0f};
        std::memcpy(particle.color, color, sizeof color);
        std::memcpy(particle.location, location, sizeof location);
        particle.life = life;
        particle.Draw();
        expect_no_gl_error("a particle");

        glGetFloatv(GL_MODELVIEW_MATRIX, after);
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "life " << life;
        glGetFloatv(GL_CURRENT_COLOR, current);
        EXPECT_EQ(current[0], color[0]);
        EXPECT_EQ(current[1], color[1]);
        EXPECT_EQ(current[2], color[2]);
        EXPECT_EQ(current[3], life);
    }
    glLoadIdentity();
}

// Draws one particle, magnified to fill the middle of the screen, additively
// over mid grey, and returns the red level of the centre pixel.
int drawn_level(float life)
{
    glClearColor(0.5f, 0.5f, 0.5f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-0.02, 0.02, -0.02, 0.02, 0.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    GravityParticle particle;
    particle.color[0] = particle.color[1] = particle.color[2] = 0.2f;
    particle.location[0] = particle.location[1] = particle.location[2] = 0.0f;
    particle.life = life;
    particle.Draw();
    expect_no_gl_error("a particle");

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Read from where the show draws: the back buffer, or the framebuffer
    // object that sdl12-compat draws a scaled full screen into (which has no
    // GL_BACK to name).
    GLubyte rgba[4];
    glReadPixels(512, 384, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return rgba[0];
}

TEST_F(Particle, LifeIsBrightnessClampedToZeroAndOne)
{
    // The show's blending (source alpha, one), depth test and texturing off.
    ASSERT_TRUE(glIsEnabled(GL_BLEND));
    ASSERT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    ASSERT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    const int background = drawn_level(-1000.0f);
    EXPECT_NEAR(background, 128, 1);
    EXPECT_EQ(drawn_level(0.0f), background);
    EXPECT_EQ(drawn_level(-0.3f), background);
    EXPECT_NEAR(drawn_level(0.5f), background + 26, 1);
    EXPECT_NEAR(drawn_level(1.0f), background + 51, 1);
    EXPECT_EQ(drawn_level(1.75f), drawn_level(1.0f));
    glClearColor(0, 0, 0, 0);
}

TEST_F(Particle, NoListNameFromOpenGLIsAnError)
{
    // Between glBegin and glEnd OpenGL hands out no list names (glGenLists gives 0).
    glBegin(GL_TRIANGLES);
    EXPECT_THROW(GravityParticle particle, std::runtime_error);
    glEnd();
    GravityParticle after;
    EXPECT_NE(after.list_id, 0u);
}

// The particles' sequence is the one glibc's rand() gives after srand with
// the same seed, seed 0 taken as 1 and seeds past 2^31 included: a run's
// particles are what the C library's generator would draw if nothing else
// in the process drew from it.
TEST(ParticleSequence, IsTheCLibrarysRandSequence)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "the sequence is glibc's";
#endif
    for (unsigned seed : {0u, 1u, 7u, 1734567890u, 2147483648u, 4294967295u}) {
        RandomSequence sequence;
        sequence.seed(seed);
        std::srand(seed);
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(sequence.next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

} // namespace

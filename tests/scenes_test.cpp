// The three scenes on the real display: their canvas passes, cameras and
// OpenGL state, the two uploads read back with glGetTexImage, where the
// panels land (feedback mode under the show's projection) and what the
// window shows afterwards (glReadPixels).
#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "gl_display.h"
#include "gl_errors.h"
#include "gl_feedback.h"
#include "projection.h"
#include "intro/intro.h"
#include "common/init_gl.h"

namespace {

const int screen_w = frame_width, screen_h = frame_height;
const int canvas_bytes = 512 * 2048;

using Scene = void (intro::*)();

class Scenes : public testing::Test {
  protected:
    void SetUp() override
    {
        open_show_display();
        show = std::make_unique<intro>();
    }

    // Starts a frame as the main loop does and sets the show time.
    void start_frame(Sint32 e)
    {
        StartFrame();
        show->elapsed_ms = e;
    }

    Uint8* canvas_memory() { return static_cast<Uint8*>(show->canvas->pixels); }

    Uint32& canvas_word(int x, int y)
    {
        return *reinterpret_cast<Uint32*>(canvas_memory() + y * show->canvas->pitch + x * 4);
    }

    std::vector<Uint8> canvas_copy()
    {
        return std::vector<Uint8>(canvas_memory(), canvas_memory() + canvas_bytes);
    }

    void set_canvas(const std::vector<Uint8>& bytes)
    {
        std::memcpy(canvas_memory(), bytes.data(), canvas_bytes);
    }

    // Fills the canvas so that every byte of every pixel, top byte included, differs from its neighbours'.
    void fill_canvas_with_pattern()
    {
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                canvas_word(x, y) = static_cast<Uint32>(x * 0x01030507u + y * 0x0B0D1113u);
    }

    // Replaces the picture with a black one, so the rotator adds nothing.
    void use_black_picture()
    {
        black = SDL_CreateRGBSurface(0, 8, 8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        ASSERT_NE(black, nullptr);
        std::memset(black->pixels, 0, static_cast<size_t>(black->pitch) * black->h);
        picture = show->image;
        show->image = black;
    }

    void TearDown() override
    {
        if (black) {
            show->image = picture;
            SDL_FreeSurface(black);
        }
    }

    std::unique_ptr<intro> show;
    SDL_Surface* picture = nullptr;
    SDL_Surface* black = nullptr;
};

// Level 0 of the show's texture as RGBA bytes, rows from t = 0.
std::vector<Uint8> texture_image()
{
    expect_no_gl_error("drawing the scene");
    std::vector<Uint8> texels(512 * 512 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

int level_width(int level)
{
    GLint width = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    return width;
}

std::vector<float> model_view()
{
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

std::vector<float> translation_z(float z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
}

struct CanvasPassCase {
    const char* scene_name;
    Scene scene;
    Sint32 e;
    int steps; // of 0.2 radians
    Sint32 line_clock;
};

const CanvasPassCase canvas_passes[] = {
    {"4", &intro::create_scene4, 12345, 17, 45},    {"2", &intro::create_scene2, 12345, 246, 345},
    {"3", &intro::create_scene3, 999, 9, 999},      {"4", &intro::create_scene4, 13999, 19, 99},
    {"2", &intro::create_scene2, 13999, 279, 1999}, {"3", &intro::create_scene3, 17999, 179, 1999},
    {"3", &intro::create_scene3, 0, 0, 0},          {"2", &intro::create_scene2, 56049, 1120, 2049},
};

TEST_F(Scenes, EachSceneTurnsThePictureAndDrawsTheLineByItsOwnClock)
{
    // The scene's canvas must equal a rotator pass at its stepped angle
    // followed by the polyline at its line_clock, both on a zero canvas.
    for (const CanvasPassCase& c : canvas_passes) {
        SCOPED_TRACE(std::string("scene ") + c.scene_name + " at " + std::to_string(c.e));
        std::memset(canvas_memory(), 0, canvas_bytes);
        start_frame(c.e);
        (show.get()->*c.scene)();
        EXPECT_EQ(show->line_clock, c.line_clock);
        const std::vector<Uint8> drawn = canvas_copy();

        std::memset(canvas_memory(), 0, canvas_bytes);
        show->rotator(show->image, static_cast<float>(c.steps / 5.0));
        show->line_clock = c.line_clock;
        show->razer();
        EXPECT_TRUE(drawn == canvas_copy());
    }
}

TEST_F(Scenes, SceneCamerasAndSceneThreesDolly)
{
    struct Case {
        Scene scene;
        Sint32 e;
        float z; // what the scene adds to the main loop's -1
    };
    const Case cases[] = {
        {&intro::create_scene3, 0, -360.0f},
        {&intro::create_scene3, 999, static_cast<float>(-340.02)},
        {&intro::create_scene3, 13000, -100},
        {&intro::create_scene3, 16000, -40},
        {&intro::create_scene3, 17999, static_cast<float>(-0.02)},
        {&intro::create_scene3, 18000, 0},
        {&intro::create_scene3, 46000, 0},
        {&intro::create_scene4, 12345, -1},
        {&intro::create_scene2, 12345, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        start_frame(c.e);
        (show.get()->*c.scene)();
        EXPECT_EQ(model_view(), translation_z(-1.0f + c.z));
    }
}

TEST_F(Scenes, OnlySceneFourSetsStateAndNoSceneSetsTheColour)
{
    const float colour[4] = {0.25f, 0.5f, 0.75f, -0.5f};
    struct Case {
        Scene scene;
        bool particle_state; // the state the scene starts in: the particle pass's, or scene 4's
    };
    for (Case c : {Case{&intro::create_scene3, true}, Case{&intro::create_scene3, false},
                   Case{&intro::create_scene4, true}, Case{&intro::create_scene2, false}}) {
        const bool scene4 = c.scene == &intro::create_scene4;
        SCOPED_TRACE(scene4 ? "scene 4" : c.scene == &intro::create_scene3 ? "scene 3" : "scene 2");
        if (c.particle_state) {
            glEnable(GL_BLEND);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_TEXTURE_2D);
        } else {
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            glEnable(GL_TEXTURE_2D);
        }
        glBindTexture(GL_TEXTURE_2D, scene4 ? 0 : show->texture);
        glColor4fv(colour);
        start_frame(12345);
        (show.get()->*c.scene)();

        const bool particle_state_after = c.particle_state && !scene4;
        EXPECT_EQ(glIsEnabled(GL_BLEND), particle_state_after);
        EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), !particle_state_after);
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), !particle_state_after);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), show->texture);
        float now[4];
        glGetFloatv(GL_CURRENT_COLOR, now);
        EXPECT_EQ(std::vector<float>(now, now + 4), std::vector<float>(colour, colour + 4));
    }
}

TEST_F(Scenes, SceneTwoUploadsTheCanvasAsRGBAWithRedAndBlueSwapped)
{
    // Canvas red 16, green 32, blue 48 lies in memory as 48, 32, 16, 0.
    use_black_picture();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            canvas_word(x, y) = 0x00102030;
    start_frame(16000); // line_clock 4000: the polyline is not revealed
    show->create_scene2();
    const std::vector<Uint8> texels = texture_image();
    for (size_t i = 0; i < texels.size(); i += 4)
        ASSERT_EQ(std::vector<Uint8>(&texels[i], &texels[i] + 4), std::vector<Uint8>({48, 32, 16, 0}))
            << i / 4;
}

TEST_F(Scenes, SceneTwoUploadsEveryPixelInMemoryOrderTopRowFirst)
{
    fill_canvas_with_pattern();
    start_frame(12345);
    show->create_scene2();
    EXPECT_TRUE(texture_image() == canvas_copy())
        << "texel (c, r) must hold the bytes of canvas pixel (c, r)";
    EXPECT_EQ(level_width(0), 512);
    EXPECT_EQ(level_width(9), 1) << "the smaller levels are built too";
}

TEST_F(Scenes, SceneFourUploadsTheTopRowsAsPackedByteTriples)
{
    fill_canvas_with_pattern();
    start_frame(12345);
    show->create_scene4();
    const std::vector<Uint8> texels = texture_image();
    const std::vector<Uint8> bytes = canvas_copy(); // as uploaded: after scene 4's own pass
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 512; ++c) {
            const Uint8* texel = &texels[(r * 512 + c) * 4];
            const Uint8* source = &bytes[1536 * r + 3 * c];
            ASSERT_EQ(std::vector<Uint8>(texel, texel + 4),
                      std::vector<Uint8>({source[0], source[1], source[2], 255}))
                << "texel " << c << ", " << r;
        }
    // Texel (0, 1): blue, green and red of canvas pixel (384, 0).
    const Uint32 pixel = canvas_word(384, 0);
    EXPECT_EQ(texels[512 * 4 + 0], pixel & 0xFF);
    EXPECT_EQ(texels[512 * 4 + 1], pixel >> 8 & 0xFF);
    EXPECT_EQ(texels[512 * 4 + 2], pixel >> 16 & 0xFF);
    EXPECT_EQ(level_width(9), 1);
}

TEST_F(Scenes, OnlySceneTwoShowsCanvasRows384AndBelow)
{
    fill_canvas_with_pattern();
    const std::vector<Uint8> plain = canvas_copy();
    std::vector<Uint8> changed = plain;
    for (size_t at = 384 * 2048; at < changed.size(); ++at)
        changed[at] ^= 0x5A;

    struct Case {
        Scene scene;
        bool shows_change;
    };
    for (Case c : {Case{&intro::create_scene4, false}, Case{&intro::create_scene2, true}}) {
        SCOPED_TRACE(c.shows_change ? "scene 2" : "scene 4");
        set_canvas(plain);
        start_frame(12345);
        (show.get()->*c.scene)();
        const std::vector<Uint8> from_plain = texture_image();
        set_canvas(changed);
        start_frame(12345);
        (show.get()->*c.scene)();
        EXPECT_EQ(texture_image() != from_plain, c.shows_change);
    }
}

// Panel point (s, t) of the texture lies at box coordinates (2s - 1, 2t - 1);
// each panel turns them into eye space its own way.
struct Panel {
    const char* name;
    double x_of_s, x_offset; // eye x = x_of_s * (2s - 1) + x_offset
    double z;
};

TEST_F(Scenes, PanelsLandMirroredAndUprightWhereTheyBelong)
{
    const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    const Panel scene4_panel = {"scene 4", -1, 0, -2};
    const Panel right = {"right", -1, 1, -3}, left = {"left", 1, -1, -3};
    const Panel right_far = {"right, dolly -80", -1, 1, -83}, left_far = {"left, dolly -80", 1, -1, -83};
    struct Case {
        Scene scene;
        Sint32 e;
        std::vector<Panel> panels;
    };
    const Case cases[] = {{&intro::create_scene4, 12345, {scene4_panel}},
                          {&intro::create_scene2, 12345, {right, left}},
                          {&intro::create_scene3, 18000, {right, left}},
                          {&intro::create_scene3, 14000, {right_far, left_far}}};
    for (const Case& c : cases) {
        glColor4fv(colour);
        start_frame(c.e);
        const auto polygons = window_polygons([&] { (show.get()->*c.scene)(); });
        // Clipping at the window's edges may split a triangle, but never
        // across x = 0, where the pair meets: the right panel comes first.
        ASSERT_GE(polygons.size(), 198 * c.panels.size());
        size_t panel = 0;
        for (size_t i = 0; i < polygons.size(); ++i) {
            double sum_x = 0;
            for (const FeedbackVertex& v : polygons[i])
                sum_x += v.x;
            if (c.panels.size() == 2 && sum_x / polygons[i].size() < screen_w / 2)
                panel = 1;
            ASSERT_FALSE(panel == 1 && sum_x / polygons[i].size() > screen_w / 2)
                << "right panel after left one";
            SCOPED_TRACE(std::string(c.panels[panel].name) + " panel, polygon " + std::to_string(i));
            for (const FeedbackVertex& v : polygons[i]) {
                const Panel& p = c.panels[panel];
                const WindowPoint at =
                    eye_to_window(p.x_of_s * (2 * v.tex[0] - 1) + p.x_offset, -(2 * v.tex[1] - 1), p.z);
                ASSERT_NEAR(v.x, at.x, 0.02);
                ASSERT_NEAR(v.y, at.y, 0.02);
                ASSERT_EQ(std::vector<float>(v.color, v.color + 4), std::vector<float>(colour, colour + 4));
            }
        }
    }
}

// The window as RGB bytes, bottom row first.
std::vector<Uint8> read_window()
{
    expect_no_gl_error("drawing the scene");
    std::vector<Uint8> rgb(screen_w * screen_h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, screen_w, screen_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

// The colour at window column x, row y from the top.
std::vector<int> at(const std::vector<Uint8>& window, int x, int y_from_top)
{
    const Uint8* p = &window[((screen_h - 1 - y_from_top) * screen_w + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST_F(Scenes, ScenesFourAndTwoShowTheCanvasOpaqueTexturedAndTinted)
{
    // A uniform canvas pixel 0x00406080 lies in memory as 80 60 40 00. The
    // pair (RGBA) shows it as red 0x80, green 0x60, blue 0x40; scene 4's
    // panel (RGB) as stripes of the byte triples 80 60 40, 00 80 60,
    // 40 00 80 and 60 40 00, which average 72 in every channel. Both are
    // multiplied by the current colour; its alpha plays no part.
    use_black_picture();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            canvas_word(x, y) = 0x00406080;
    glColor4f(1.0f, 0.5f, 1.0f, 0.3f);
    start_frame(16000); // line_clock 0 and 4000: no polyline is revealed
    glPushMatrix();
    show->create_scene4();
    glPopMatrix();
    show->create_scene2();
    const std::vector<Uint8> window = read_window();

    // Outer ends of the pair, beside scene 4's panel (columns 49 to 882), rows 76 to 691.
    for (int x : {0, 30, 47, 885, 1000, 1023})
        for (int y : {77, 384, 690}) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            const std::vector<int> seen = at(window, x, y);
            EXPECT_EQ(seen[0], 128);
            EXPECT_NEAR(seen[1], 48, 1);
            EXPECT_EQ(seen[2], 64);
        }
    // Above and below the pair, beside scene 4's panel: nothing.
    for (int x : {0, 47, 885, 1023})
        for (int y : {0, 70, 700, 767})
            EXPECT_EQ(at(window, x, y), std::vector<int>({0, 0, 0})) << x << ", " << y;

    // Scene 4's panel, over the whole height: stripes that average 72 x colour.
    for (int y : {0, 384, 767}) {
        double sum[3] = {0, 0, 0};
        int low = 255, high = 0;
        const int from = 100, to = 800;
        for (int x = from; x < to; ++x) {
            const std::vector<int> c = at(window, x, y);
            for (int k = 0; k < 3; ++k)
                sum[k] += c[k];
            low = std::min(low, c[0]);
            high = std::max(high, c[0]);
        }
        SCOPED_TRACE(y);
        EXPECT_NEAR(sum[0] / (to - from), 72, 3);
        EXPECT_NEAR(sum[1] / (to - from), 36, 2);
        EXPECT_NEAR(sum[2] / (to - from), 72, 3);
        EXPECT_GT(high - low, 60) << "the byte-shifted stripes";
    }
}

TEST_F(Scenes, SceneThreeAddsFlatPanelsTwiceWhereTheStripCoversTwice)
{
    struct Case {
        float colour[4];
        int once[3]; // what one cover adds
    };
    const Case cases[] = {
        {{0.8f, 0.4f, 0.2f, 0.5f}, {102, 51, 26}},
        {{1.0f, 1.0f, 1.0f, 0.0f}, {0, 0, 0}},
        {{0.5f, 0.9f, 0.3f, -0.4f}, {0, 0, 0}},
    };
    const int grey = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour[3]);
        glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glClearColor(grey / 255.0f, grey / 255.0f, grey / 255.0f, 0);
        start_frame(18000);
        glClearColor(0, 0, 0, 0);
        glColor4fv(c.colour);
        show->create_scene3();
        const std::vector<Uint8> window = read_window();

        // The right panel's bottom band lies at the top of the window; the
        // lower-left half of that band, near (1, 0.97) in eye space, is covered once.
        const std::vector<int> single = at(window, 821, 84), twice = at(window, 821, 230),
                               outside = at(window, 821, 40), left_twice = at(window, 200, 500);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(single[k], grey + c.once[k], 1) << k;
            EXPECT_NEAR(twice[k], grey + 2 * c.once[k], 2) << k;
            EXPECT_NEAR(left_twice[k], grey + 2 * c.once[k], 2) << k;
            EXPECT_EQ(outside[k], grey) << k;
        }
        if (c.colour[3] <= 0) {
            const std::vector<Uint8> before(window.size(), grey);
            EXPECT_TRUE(window == before) << "a colour with alpha 0 or less leaves the picture unchanged";
        }
    }
}

} // namespace

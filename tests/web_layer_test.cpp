// The web build's OpenGL layer (src/web), built here for Linux and run on the
// real OpenGL and GLU: what it draws from its display lists, with its
// attribute stack, its lighting by the current colour and its batch of small
// lists, against what OpenGL's own display lists draw from the same calls,
// pixel for pixel; and its mipmap levels against those GLU builds.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gl_display.h"
#include "gl_feedback.h"
#include "common/show_facts.h"
#include "web/layer_state.h"
#include "web/mipmaps.h"

// The layer's entry points, as gl_layer.h names them in the web build.
extern "C" {
GLuint web_glGenLists(GLsizei);
void web_glNewList(GLuint, GLenum);
void web_glEndList(void);
void web_glCallList(GLuint);
void web_glBegin(GLenum);
void web_glEnd(void);
void web_glVertex3f(GLfloat, GLfloat, GLfloat);
void web_glTexCoord2d(GLdouble, GLdouble);
void web_glColor4f(GLfloat, GLfloat, GLfloat, GLfloat);
void web_glPushMatrix(void);
void web_glPopMatrix(void);
void web_glLoadIdentity(void);
void web_glTranslatef(GLfloat, GLfloat, GLfloat);
void web_glRotatef(GLfloat, GLfloat, GLfloat, GLfloat);
void web_glScalef(GLfloat, GLfloat, GLfloat);
void web_glEnable(GLenum);
void web_glDisable(GLenum);
void web_glPushAttrib(GLbitfield);
void web_glPopAttrib(void);
void web_glLightModelfv(GLenum, const GLfloat*);
void web_glColorMaterial(GLenum, GLenum);
void web_glShadeModel(GLenum);
void web_glBindTexture(GLenum, GLuint);
void web_glFinish(void);
void web_glTexParameteri(GLenum, GLenum, GLint);
void web_glDeleteTextures(GLsizei, const GLuint*);
GLint web_gluBuild2DMipmaps(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
}

namespace {

// One way of making the calls: OpenGL's own, or the layer's.
struct Api {
    const char* name;
    GLuint (*GenLists)(GLsizei);
    void (*NewList)(GLuint, GLenum);
    void (*EndList)();
    void (*CallList)(GLuint);
    void (*Begin)(GLenum);
    void (*End)();
    void (*Vertex3f)(GLfloat, GLfloat, GLfloat);
    void (*TexCoord2d)(GLdouble, GLdouble);
    void (*Color4f)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*PushMatrix)();
    void (*PopMatrix)();
    void (*LoadIdentity)();
    void (*Translatef)(GLfloat, GLfloat, GLfloat);
    void (*Rotatef)(GLfloat, GLfloat, GLfloat, GLfloat);
    void (*Scalef)(GLfloat, GLfloat, GLfloat);
    void (*Enable)(GLenum);
    void (*Disable)(GLenum);
    void (*PushAttrib)(GLbitfield);
    void (*PopAttrib)();
    void (*LightModelfv)(GLenum, const GLfloat*);
    void (*ColorMaterial)(GLenum, GLenum);
    void (*ShadeModel)(GLenum);
    void (*BindTexture)(GLenum, GLuint);
    void (*Finish)();
};

const Api opengl = {"OpenGL",       glGenLists,      glNewList,      glEndList,     glCallList,
                    glBegin,        glEnd,           glVertex3f,     glTexCoord2d,  glColor4f,
                    glPushMatrix,   glPopMatrix,     glLoadIdentity, glTranslatef,  glRotatef,
                    glScalef,       glEnable,        glDisable,      glPushAttrib,  glPopAttrib,
                    glLightModelfv, glColorMaterial, glShadeModel,   glBindTexture, glFinish};
const Api web_layer = {
    "the web layer",    web_glGenLists,      web_glNewList,      web_glEndList,     web_glCallList,
    web_glBegin,        web_glEnd,           web_glVertex3f,     web_glTexCoord2d,  web_glColor4f,
    web_glPushMatrix,   web_glPopMatrix,     web_glLoadIdentity, web_glTranslatef,  web_glRotatef,
    web_glScalef,       web_glEnable,        web_glDisable,      web_glPushAttrib,  web_glPopAttrib,
    web_glLightModelfv, web_glColorMaterial, web_glShadeModel,   web_glBindTexture, web_glFinish};

// A small texture of distinct texels, for the textured panel.
GLuint make_texture()
{
    const int side = 16;
    std::vector<uint8_t> texels(side * side * 3);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<uint8_t>(i * 37 + 11);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, side, side, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The show's panel: a 10x10 grid as one triangle strip with texture coordinates
// given in double precision, drawn turned, opaque and textured.
void textured_panel(const Api& gl, GLuint texture)
{
    const GLuint list = gl.GenLists(1);
    gl.NewList(list, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_STRIP);
    for (int p = 0; p < 10; ++p)
        for (int q = 0; q < 10; ++q) {
            gl.TexCoord2d(0.1 * q + 0.1, 0.1 * p);
            gl.Vertex3f((0.2 * q - 1.0) + 0.2, 0.2 * p - 1.0, 0.0f);
            gl.TexCoord2d(0.1 * q + 0.1, 0.1 * p + 0.1);
            gl.Vertex3f((0.2 * q - 1.0) + 0.2, (0.2 * p - 1.0) + 0.2, 0.0f);
        }
    gl.End();
    gl.EndList();
    gl.Disable(GL_BLEND);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.Enable(GL_TEXTURE_2D);
    gl.Translatef(0, 0, -2);
    gl.PushMatrix();
    gl.Rotatef(160, 0, 0, 1);
    gl.Rotatef(30, 0, 1, 0);
    gl.CallList(list);
    gl.PopMatrix();
    gl.Disable(GL_TEXTURE_2D);
}

// The fountains' pass: many squares, each pushed, moved, scaled, coloured and
// called, added up, lit by their own colour inside an attribute push. Its
// squares are what the layer batches.
void lit_squares(const Api& gl, GLuint)
{
    const GLuint square = gl.GenLists(1);
    gl.NewList(square, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_STRIP);
    gl.Vertex3f(0.1f, 0.1f, 0);
    gl.Vertex3f(-0.1f, 0.1f, 0);
    gl.Vertex3f(0.1f, -0.1f, 0);
    gl.Vertex3f(-0.1f, -0.1f, 0);
    gl.End();
    gl.EndList();
    gl.Enable(GL_BLEND);
    gl.PushAttrib(GL_LIGHTING_BIT);
    const GLfloat unit[] = {1, 1, 1, 1};
    gl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, unit);
    gl.ColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    gl.Enable(GL_COLOR_MATERIAL);
    gl.Enable(GL_LIGHTING);
    gl.ShadeModel(GL_FLAT);
    gl.Translatef(-2.0f, -1.5f, -5);
    for (int i = 0; i < 600; ++i) {
        gl.PushMatrix();
        gl.Translatef((i % 30) * 0.137f, (i / 30) * 0.151f, (i % 7) * -0.3f);
        gl.Scalef(0.8f + (i % 5) * 0.3f, 0.8f + (i % 5) * 0.3f, 0.8f);
        gl.Color4f((i % 11) / 10.0f, (i % 13) / 12.0f, (i % 17) / 8.0f, (i % 9) / 8.0f);
        gl.CallList(square);
        gl.PopMatrix();
    }
    gl.PopAttrib();
    // After the pop: unlit, smooth, the last colour current.
    gl.Begin(GL_TRIANGLES);
    gl.Vertex3f(0, 0, 0);
    gl.Vertex3f(1, 0, 0);
    gl.Vertex3f(0, 1, 0);
    gl.End();
}

// Lists within lists, matrices pushed inside them, colours per vertex, a list
// compiled and run at once, and an attribute push of the enables.
void nested_lists(const Api& gl, GLuint)
{
    const GLuint inner = gl.GenLists(2), outer = inner + 1;
    gl.NewList(inner, GL_COMPILE);
    gl.Begin(GL_TRIANGLE_FAN);
    gl.Color4f(1, 0, 0, 1);
    gl.Vertex3f(0, 0, 0);
    gl.Color4f(0, 1, 0, 1);
    gl.Vertex3f(0.5f, 0, 0);
    gl.Color4f(0, 0, 1, 1);
    gl.Vertex3f(0.4f, 0.4f, 0);
    gl.Vertex3f(0, 0.5f, 0);
    gl.End();
    gl.EndList();
    gl.Disable(GL_BLEND);
    gl.Translatef(0, 0, -3);
    gl.NewList(outer, GL_COMPILE_AND_EXECUTE);
    gl.PushMatrix();
    gl.Rotatef(25, 0, 0, 1);
    gl.Translatef(-0.8f, 0.1f, 0);
    gl.CallList(inner);
    gl.PopMatrix();
    gl.Scalef(1.5f, 0.7f, 1);
    gl.CallList(inner);
    gl.EndList();
    gl.PushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    gl.Enable(GL_BLEND);
    gl.Color4f(0.3f, 0.6f, 0.9f, 0.5f);
    gl.Translatef(-1, -1, 0);
    gl.CallList(outer);
    gl.PopAttrib();
    gl.Translatef(1.2f, 0.2f, 0);
    gl.CallList(outer);
}

// The polygons that reach the window, with their colours and texture
// coordinates (OpenGL's feedback mode), when the scene is drawn with one of the two.
std::vector<FeedbackPolygon> draw(const Api& gl, void (*scene)(const Api&, GLuint), GLuint texture)
{
    // Both start from OpenGL's initial current values, which the layer's fresh
    // state assumes; a scene drawn before may have left others.
    restore_start_up_state();
    layer = LayerState();
    glColor4f(1, 1, 1, 1);
    glTexCoord4f(0, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gl.LoadIdentity();
    return window_polygons([&] {
        scene(gl, texture);
        gl.Finish();
    });
}

// The corner of the polygon nearest to the given one: the layer may start a
// triangle of a strip at another of its corners than OpenGL does.
const FeedbackVertex& nearest(const FeedbackPolygon& polygon, const FeedbackVertex& to)
{
    auto distance = [&to](const FeedbackVertex& v) { return std::hypot(v.x - to.x, v.y - to.y); };
    return *std::min_element(
        polygon.begin(), polygon.end(),
        [&](const FeedbackVertex& a, const FeedbackVertex& b) { return distance(a) < distance(b); });
}

struct Scene {
    const char* name;
    void (*draw)(const Api&, GLuint);
};

class LayerDrawing : public testing::TestWithParam<Scene> {
  protected:
    void SetUp() override { open_show_display(); }
};

// The same polygons in the same order, each corner with the same colour and
// texture coordinates, at the same place in the window, up to the rounding
// of single-precision matrix products (the layer keeps the model-view matrix
// itself and moves the batched squares' corners into eye space on the
// processor) and what that rounding makes of the corners that clipping adds.
TEST_P(LayerDrawing, ReplaysWhatOpenGlsOwnDisplayListsDraw)
{
    const GLuint texture = make_texture();
    const std::vector<FeedbackPolygon> expected = draw(opengl, GetParam().draw, texture);
    const std::vector<FeedbackPolygon> got = draw(web_layer, GetParam().draw, texture);
    glDeleteTextures(1, &texture);
    ASSERT_GT(expected.size(), 1u) << "the scene draws nothing to compare";
    ASSERT_EQ(got.size(), expected.size());
    const float place = 1.0f / 256, depth = 1e-5f, attribute = 1e-5f;
    for (size_t p = 0; p < expected.size(); ++p) {
        ASSERT_EQ(got[p].size(), expected[p].size()) << "polygon " << p;
        for (size_t v = 0; v < expected[p].size(); ++v) {
            SCOPED_TRACE("polygon " + std::to_string(p) + ", corner " + std::to_string(v));
            const FeedbackVertex& a = expected[p][v];
            const FeedbackVertex& b = nearest(got[p], a);
            ASSERT_NEAR(b.x, a.x, place);
            ASSERT_NEAR(b.y, a.y, place);
            ASSERT_NEAR(b.z, a.z, depth);
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(b.color[c], a.color[c], attribute) << "colour channel " << c;
                ASSERT_NEAR(b.tex[c], a.tex[c], attribute) << "texture coordinate " << c;
            }
        }
    }
}

const Scene scenes[] = {
    {"TexturedPanel", textured_panel},
    {"LitSquaresBatched", lit_squares},
    {"NestedLists", nested_lists},
};

INSTANTIATE_TEST_SUITE_P(Scenes, LayerDrawing, testing::ValuesIn(scenes),
                         [](const testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

// ---- Mipmaps --------------------------------------------------------------

struct MipmapCase {
    const char* name;
    int width, height;
    GLenum format;
    int components;
};

class Mipmaps : public testing::TestWithParam<MipmapCase> {
  protected:
    void SetUp() override { open_show_display(); }
};

// An image of random bytes, rows padded to OpenGL's default alignment of 4 as
// the show leaves it.
std::vector<uint8_t> random_image(int width, int height, int components, uint32_t seed)
{
    const int row_bytes = (width * components + 3) / 4 * 4;
    std::vector<uint8_t> image(static_cast<size_t>(row_bytes) * height);
    for (uint8_t& byte : image) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return image;
}

// Checks that the bound texture's levels below level 0 are these, and no more.
void expect_levels(const std::vector<MipmapLevel>& levels, GLenum format)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1));
        const GLint level = static_cast<GLint>(i + 1);
        GLint width = 0, height = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        ASSERT_EQ(width, levels[i].width);
        ASSERT_EQ(height, levels[i].height);
        std::vector<uint8_t> held(levels[i].pixels.size());
        glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, held.data());
        ASSERT_EQ(held, levels[i].pixels);
    }
    GLint beyond = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, static_cast<GLint>(levels.size() + 1), GL_TEXTURE_WIDTH, &beyond);
    EXPECT_EQ(beyond, 0) << "more levels than expected";
}

// GLU's levels read back from OpenGL, against the layer's, level by level.
// Square and wide images: for images taller than wide, or with padded rows,
// the GLU here leaves half of a level unwritten (its bytes vary from run to
// run), so there is nothing steady to compare with.
TEST_P(Mipmaps, AreTheLevelsGluBuilds)
{
    const MipmapCase& kind = GetParam();
    const int row_bytes = (kind.width * kind.components + 3) / 4 * 4;
    const std::vector<uint8_t> image = random_image(kind.width, kind.height, kind.components, 12345);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, kind.components, kind.width, kind.height, kind.format,
                                GL_UNSIGNED_BYTE, image.data()),
              0);
    expect_levels(halved_levels(image.data(), kind.width, kind.height, kind.components, row_bytes),
                  kind.format);
    glDeleteTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The layer's gluBuild2DMipmaps, as its levels reach OpenGL: at once under
// OpenGL's default minifying filter or one that reads them; under one that
// reads level 0 alone, as the show's does, none until such a filter is set,
// and then those of the last image given, level 0 untouched.
TEST(MipmapsOfTheLayer, ArriveWhenAFilterReadsThem)
{
    open_show_display();
    const struct {
        const char* name;
        GLint filter; // 0: OpenGL's default
        bool at_once;
    } cases[] = {
        {"default filter", 0, true},
        {"mipmap filter", GL_LINEAR_MIPMAP_NEAREST, true},
        {"linear", GL_LINEAR, false},
        {"nearest", GL_NEAREST, false},
    };
    const int side = 64;
    const std::vector<uint8_t> first = random_image(side, side, 4, 1);
    const std::vector<uint8_t> last = random_image(side / 2, side, 3, 2);
    const int last_row_bytes = (side / 2 * 3 + 3) / 4 * 4;
    const std::vector<MipmapLevel> levels = halved_levels(last.data(), side / 2, side, 3, last_row_bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        web_glBindTexture(GL_TEXTURE_2D, texture);
        if (c.filter)
            web_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, c.filter);
        ASSERT_EQ(
            web_gluBuild2DMipmaps(GL_TEXTURE_2D, 4, side, side, GL_RGBA, GL_UNSIGNED_BYTE, first.data()), 0);
        ASSERT_EQ(
            web_gluBuild2DMipmaps(GL_TEXTURE_2D, 4, side / 2, side, GL_RGB, GL_UNSIGNED_BYTE, last.data()),
            0);
        if (c.at_once) {
            expect_levels(levels, GL_RGB);
        } else {
            // Level 1 still holds the first image's, never the last's.
            GLint width = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &width);
            EXPECT_NE(width, levels[0].width);
            web_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
            GLint filter = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
            EXPECT_EQ(filter, GL_NEAREST_MIPMAP_LINEAR);
            {
                SCOPED_TRACE("after the mipmap filter");
                expect_levels(levels, GL_RGB);
            }
        }
        std::vector<uint8_t> level0(last.size());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, level0.data());
        EXPECT_EQ(level0, last);
        web_glDeleteTextures(1, &texture);
        EXPECT_EQ(layer.texture, 0u) << "deleting the bound texture binds texture 0";
    }
}

const MipmapCase mipmap_cases[] = {
    {"TheShowsCanvasAsRgb", 512, 512, GL_RGB, 3},
    {"TheShowsCanvasAsRgba", 512, 512, GL_RGBA, 4},
    {"WideRgba", 16, 2, GL_RGBA, 4},
    {"WideLuminance", 32, 4, GL_LUMINANCE, 1},
    {"OnePixel", 1, 1, GL_RGB, 3},
};

INSTANTIATE_TEST_SUITE_P(Kinds, Mipmaps, testing::ValuesIn(mipmap_cases),
                         [](const testing::TestParamInfo<MipmapCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

// The layer's OpenGL entry points (named in gl_layer.h): display lists
// recorded while compiled and replayed by glCallList, the attribute stack,
// lighting by the current colour, gluBuild2DMipmaps, and a batch that draws
// the small untextured lists (the particles' squares) of many glCallList
// calls together. The model-view matrix and the current colour are kept here
// and handed to OpenGL only before something is drawn, so a particle's
// push, translate, scale, colour, call and pop cost no call into the browser.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "web/layer_state.h"
#include "web/mipmaps.h"

LayerState layer;

namespace {

// OpenGL's own bound on nested glCallList.
const int max_list_nesting = 64;
// Corners gathered before the batch is drawn.
const size_t batch_corners = 24000;

[[noreturn]] void unsupported(const char* what)
{
    std::fprintf(stderr, "intro: the web build's OpenGL layer does not support %s\n", what);
    std::abort();
}

float clamped(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

bool is_enabled(GLenum capability)
{
    auto found = layer.enabled.find(capability);
    return found != layer.enabled.end() && found->second;
}

// The colour the fixed function gives a vertex: the current colour, or with
// lighting on and no lamps, the material's emission (black) plus the light
// model's ambient times the material's ambient, with the diffuse alpha; the
// colour material makes the current colour the ambient and/or diffuse one.
void vertex_colour(float out[4])
{
    if (!is_enabled(GL_LIGHTING)) {
        for (int i = 0; i < 4; ++i)
            out[i] = clamped(layer.colour[i]);
        return;
    }
    const float default_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float default_diffuse_alpha = 1.0f;
    const bool tracks = is_enabled(GL_COLOR_MATERIAL);
    const GLenum mode = layer.colour_material_mode;
    const bool ambient = tracks && (mode == GL_AMBIENT || mode == GL_AMBIENT_AND_DIFFUSE);
    const bool diffuse = tracks && (mode == GL_DIFFUSE || mode == GL_AMBIENT_AND_DIFFUSE);
    for (int i = 0; i < 3; ++i)
        out[i] = clamped(layer.light_model_ambient[i] * (ambient ? layer.colour[i] : default_ambient[i]));
    out[3] = clamped(diffuse ? layer.colour[3] : default_diffuse_alpha);
}

} // namespace

// Draws the gathered triangles: eye-space corners under an identity
// model-view, in the order they were given.
void draw_batch()
{
    if (layer.batch_positions.empty())
        return;
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, layer.batch_positions.data());
    glColorPointer(4, GL_FLOAT, 0, layer.batch_colours.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layer.batch_positions.size() / 3));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(layer.matrix_mode);
    layer.batch_positions.clear();
    layer.batch_colours.clear();
    layer.modelview_sent = false;
    layer.colour_sent = false;
}

namespace {

// Brings OpenGL's model-view matrix and current colour up to ours, after
// drawing the batch: what every drawing call needs first.
void prepare_draw()
{
    draw_batch();
    if (!layer.modelview_sent) {
        if (layer.matrix_mode != GL_MODELVIEW)
            glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(layer.modelview.back().m);
        if (layer.matrix_mode != GL_MODELVIEW)
            glMatrixMode(layer.matrix_mode);
        layer.modelview_sent = true;
    }
    if (!layer.colour_sent) {
        float lit[4];
        vertex_colour(lit);
        glColor4f(lit[0], lit[1], lit[2], lit[3]);
        layer.colour_sent = true;
    }
}

void multiply_modelview(const Matrix& right)
{
    layer.modelview.back() = layer.modelview.back() * right;
    layer.modelview_sent = false;
}

void call_list(GLuint id);

// Carries out one operation, as given or as replayed from a list.
void execute(const ListOp& op)
{
    const float* a = op.args;
    const bool modelview = layer.matrix_mode == GL_MODELVIEW;
    switch (op.kind) {
    case ListOp::Begin:
        prepare_draw();
        glBegin(op.mode);
        layer.in_primitive = true;
        break;
    case ListOp::End:
        glEnd();
        layer.in_primitive = false;
        break;
    case ListOp::Vertex: glVertex3f(a[0], a[1], a[2]); break;
    case ListOp::TexCoord:
        layer.tex_coord[0] = a[0];
        layer.tex_coord[1] = a[1];
        glTexCoord2f(a[0], a[1]);
        break;
    case ListOp::Color:
        std::copy(a, a + 4, layer.colour);
        layer.colour_sent = false;
        if (layer.in_primitive) {
            float lit[4];
            vertex_colour(lit);
            glColor4f(lit[0], lit[1], lit[2], lit[3]);
            layer.colour_sent = true;
        }
        break;
    case ListOp::PushMatrix:
        if (!modelview) {
            draw_batch();
            glPushMatrix();
        } else {
            layer.modelview.push_back(layer.modelview.back());
        }
        break;
    case ListOp::PopMatrix:
        if (!modelview) {
            draw_batch();
            glPopMatrix();
        } else if (layer.modelview.size() > 1) {
            layer.modelview.pop_back();
            layer.modelview_sent = false;
        }
        break;
    case ListOp::Translate:
        if (modelview)
            multiply_modelview(Matrix::translation(a[0], a[1], a[2]));
        else
            glTranslatef(a[0], a[1], a[2]);
        break;
    case ListOp::Rotate:
        if (modelview)
            multiply_modelview(Matrix::rotation(a[0], a[1], a[2], a[3]));
        else
            glRotatef(a[0], a[1], a[2], a[3]);
        break;
    case ListOp::Scale:
        if (modelview)
            multiply_modelview(Matrix::scaling(a[0], a[1], a[2]));
        else
            glScalef(a[0], a[1], a[2]);
        break;
    case ListOp::Call: call_list(op.list); break;
    }
}

// Records the operation in the list being compiled, and carries it out unless
// the list is compiled only.
void give(const ListOp& op)
{
    if (layer.compiling) {
        layer.lists[layer.compiling].ops.push_back(op);
        if (!layer.execute_while_compiling)
            return;
    }
    execute(op);
}

ListOp make(ListOp::Kind kind, float a0 = 0, float a1 = 0, float a2 = 0, float a3 = 0)
{
    ListOp op{kind, 0, 0, {a0, a1, a2, a3}};
    return op;
}

// A plain list's triangles, corner by corner, in the order OpenGL draws them.
std::vector<float> triangles_of(GLenum mode, const std::vector<const float*>& v)
{
    std::vector<float> out;
    auto corner = [&out](const float* p) { out.insert(out.end(), p, p + 3); };
    const size_t n = v.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        switch (mode) {
        case GL_TRIANGLE_STRIP:
            // Every other triangle turned back, as OpenGL orients a strip.
            corner(v[i % 2 ? i + 1 : i]);
            corner(v[i % 2 ? i : i + 1]);
            corner(v[i + 2]);
            break;
        case GL_TRIANGLE_FAN:
            corner(v[0]);
            corner(v[i + 1]);
            corner(v[i + 2]);
            break;
        case GL_TRIANGLES:
            if (i % 3 == 0)
                for (int k = 0; k < 3; ++k)
                    corner(v[i + k]);
            break;
        }
    }
    return out;
}

// Marks a list plain when it is one primitive of vertices alone, and keeps
// its triangles for the batch.
void analyse(DisplayList& list)
{
    const std::vector<ListOp>& ops = list.ops;
    list.plain = false;
    if (ops.size() < 2 || ops.front().kind != ListOp::Begin || ops.back().kind != ListOp::End)
        return;
    std::vector<const float*> vertices;
    for (size_t i = 1; i + 1 < ops.size(); ++i) {
        if (ops[i].kind != ListOp::Vertex)
            return;
        vertices.push_back(ops[i].args);
    }
    const GLenum mode = ops.front().mode;
    if (mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN && mode != GL_TRIANGLES)
        return;
    list.triangles = triangles_of(mode, vertices);
    list.plain = true;
}

// Adds a plain list's triangles to the batch, moved into eye space by the
// model-view matrix, coloured as the fixed function would colour them.
void add_to_batch(const DisplayList& list)
{
    if (layer.batch_positions.size() / 3 + list.triangles.size() / 3 > batch_corners)
        draw_batch();
    const Matrix& m = layer.modelview.back();
    float colour[4];
    vertex_colour(colour);
    for (size_t i = 0; i < list.triangles.size(); i += 3) {
        float eye[3];
        m.transform(&list.triangles[i], eye);
        layer.batch_positions.insert(layer.batch_positions.end(), eye, eye + 3);
        layer.batch_colours.insert(layer.batch_colours.end(), colour, colour + 4);
    }
    // The fixed function leaves the current colour where it was; ours stays too.
}

void call_list(GLuint id)
{
    auto found = layer.lists.find(id);
    if (found == layer.lists.end() || layer.call_depth >= max_list_nesting)
        return;
    const DisplayList& list = found->second;
    if (list.plain && layer.matrix_mode == GL_MODELVIEW && !is_enabled(GL_TEXTURE_2D) &&
        !layer.in_primitive) {
        add_to_batch(list);
        return;
    }
    ++layer.call_depth;
    for (const ListOp& op : list.ops)
        execute(op);
    --layer.call_depth;
}

// Sets a capability as the program asked: lighting and the colour material
// are the layer's own; lamps are not supported; the rest go to OpenGL.
void set_capability(GLenum capability, bool on)
{
    if (capability >= GL_LIGHT0 && capability < GL_LIGHT0 + 8) {
        if (on)
            unsupported("lamps (GL_LIGHTi): only lighting by the light model's ambient");
        layer.enabled[capability] = false;
        return;
    }
    layer.enabled[capability] = on;
    layer.colour_sent = false;
    if (capability == GL_LIGHTING || capability == GL_COLOR_MATERIAL)
        return;
    draw_batch();
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

int components_of(GLenum format)
{
    switch (format) {
    case GL_RGB: return 3;
    case GL_RGBA: return 4;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA: return 1;
    default: return 0;
    }
}

// Whether a minifying filter reads the levels below level 0.
bool reads_levels(GLint filter)
{
    return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST ||
           filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// A texture's minifying filter: as the program set it, or OpenGL's default.
GLint min_filter_of(GLuint texture)
{
    auto found = layer.min_filters.find(texture);
    return found == layer.min_filters.end() ? GL_NEAREST_MIPMAP_LINEAR : found->second;
}

// Builds the levels below level 0 of an image and uploads them into the bound
// texture, as gluBuild2DMipmaps would.
void upload_levels(GLenum target, GLenum format, const uint8_t* image, int width, int height, int components,
                   int row_bytes)
{
    const std::vector<MipmapLevel> levels = halved_levels(image, width, height, components, row_bytes);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (size_t i = 0; i < levels.size(); ++i)
        glTexImage2D(target, static_cast<GLint>(i + 1), format, levels[i].width, levels[i].height, 0, format,
                     GL_UNSIGNED_BYTE, levels[i].pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

} // namespace

extern "C" {

GLuint web_glGenLists(GLsizei range)
{
    if (range <= 0)
        return 0;
    const GLuint first = layer.next_list;
    for (GLsizei i = 0; i < range; ++i)
        layer.lists[first + i];
    layer.next_list += range;
    return first;
}

void web_glNewList(GLuint list, GLenum mode)
{
    if (list == 0 || layer.compiling)
        return; // GL_INVALID_VALUE, GL_INVALID_OPERATION
    layer.lists[list].ops.clear();
    layer.compiling = list;
    layer.execute_while_compiling = mode == GL_COMPILE_AND_EXECUTE;
}

void web_glEndList(void)
{
    if (!layer.compiling)
        return;
    analyse(layer.lists[layer.compiling]);
    layer.compiling = 0;
}

void web_glCallList(GLuint list)
{
    ListOp op = make(ListOp::Call);
    op.list = list;
    give(op);
}

void web_glBegin(GLenum mode)
{
    ListOp op = make(ListOp::Begin);
    op.mode = mode;
    give(op);
}

void web_glEnd(void)
{
    give(make(ListOp::End));
}

void web_glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    give(make(ListOp::Vertex, x, y, z));
}

// OpenGL keeps texture coordinates in single precision.
void web_glTexCoord2d(GLdouble s, GLdouble t)
{
    give(make(ListOp::TexCoord, static_cast<float>(s), static_cast<float>(t)));
}

void web_glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    give(make(ListOp::Color, r, g, b, a));
}

void web_glColor4fv(const GLfloat* v)
{
    give(make(ListOp::Color, v[0], v[1], v[2], v[3]));
}

void web_glPushMatrix(void)
{
    give(make(ListOp::PushMatrix));
}

void web_glPopMatrix(void)
{
    give(make(ListOp::PopMatrix));
}

void web_glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    give(make(ListOp::Translate, x, y, z));
}

void web_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    give(make(ListOp::Rotate, angle, x, y, z));
}

void web_glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    give(make(ListOp::Scale, x, y, z));
}

// Not compiled into lists by the show; carried out at once.
void web_glLoadIdentity(void)
{
    if (layer.matrix_mode == GL_MODELVIEW) {
        layer.modelview.back() = Matrix::identity();
        layer.modelview_sent = false;
    } else {
        draw_batch();
        glLoadIdentity();
    }
}

void web_glMatrixMode(GLenum mode)
{
    draw_batch();
    layer.matrix_mode = mode;
    glMatrixMode(mode);
}

void web_glEnable(GLenum capability)
{
    set_capability(capability, true);
}

void web_glDisable(GLenum capability)
{
    set_capability(capability, false);
}

void web_glPushAttrib(GLbitfield mask)
{
    SavedAttributes saved;
    saved.mask = mask;
    saved.enabled = layer.enabled;
    std::copy(layer.colour, layer.colour + 4, saved.colour);
    std::copy(layer.tex_coord, layer.tex_coord + 2, saved.tex_coord);
    saved.texture = layer.texture;
    std::copy(layer.light_model_ambient, layer.light_model_ambient + 4, saved.light_model_ambient);
    saved.colour_material_face = layer.colour_material_face;
    saved.colour_material_mode = layer.colour_material_mode;
    saved.shade_model = layer.shade_model;
    layer.attribute_stack.push_back(saved);
}

void web_glPopAttrib(void)
{
    if (layer.attribute_stack.empty())
        return; // GL_STACK_UNDERFLOW
    const SavedAttributes saved = layer.attribute_stack.back();
    layer.attribute_stack.pop_back();
    // A capability's state at the push: as saved, or off when it was never set.
    auto restore = [&saved](GLenum capability) {
        auto found = saved.enabled.find(capability);
        const bool was = found != saved.enabled.end() && found->second;
        if (is_enabled(capability) != was)
            set_capability(capability, was);
    };
    if (saved.mask & GL_ENABLE_BIT) {
        std::vector<GLenum> capabilities;
        for (const auto& entry : layer.enabled)
            capabilities.push_back(entry.first);
        for (const auto& entry : saved.enabled)
            capabilities.push_back(entry.first);
        for (GLenum capability : capabilities)
            restore(capability);
    }
    if (saved.mask & GL_LIGHTING_BIT) {
        restore(GL_LIGHTING);
        restore(GL_COLOR_MATERIAL);
        std::copy(saved.light_model_ambient, saved.light_model_ambient + 4, layer.light_model_ambient);
        layer.colour_material_face = saved.colour_material_face;
        layer.colour_material_mode = saved.colour_material_mode;
        layer.shade_model = saved.shade_model;
        layer.colour_sent = false;
    }
    if (saved.mask & GL_TEXTURE_BIT) {
        restore(GL_TEXTURE_2D);
        if (layer.texture != saved.texture) {
            draw_batch();
            layer.texture = saved.texture;
            glBindTexture(GL_TEXTURE_2D, saved.texture);
        }
    }
    if (saved.mask & GL_CURRENT_BIT) {
        std::copy(saved.colour, saved.colour + 4, layer.colour);
        std::copy(saved.tex_coord, saved.tex_coord + 2, layer.tex_coord);
        glTexCoord2f(layer.tex_coord[0], layer.tex_coord[1]);
        layer.colour_sent = false;
    }
}

void web_glGetFloatv(GLenum name, GLfloat* values)
{
    switch (name) {
    case GL_CURRENT_COLOR: std::copy(layer.colour, layer.colour + 4, values); return;
    case GL_CURRENT_TEXTURE_COORDS:
        values[0] = layer.tex_coord[0];
        values[1] = layer.tex_coord[1];
        values[2] = 0;
        values[3] = 1;
        return;
    case GL_MODELVIEW_MATRIX:
        std::copy(layer.modelview.back().m, layer.modelview.back().m + 16, values);
        return;
    case GL_LIGHT_MODEL_AMBIENT:
        std::copy(layer.light_model_ambient, layer.light_model_ambient + 4, values);
        return;
    default: draw_batch(); glGetFloatv(name, values);
    }
}

void web_glLightModelfv(GLenum name, const GLfloat* values)
{
    if (name != GL_LIGHT_MODEL_AMBIENT)
        unsupported("light model settings other than GL_LIGHT_MODEL_AMBIENT");
    std::copy(values, values + 4, layer.light_model_ambient);
    layer.colour_sent = false;
}

void web_glColorMaterial(GLenum face, GLenum mode)
{
    layer.colour_material_face = face;
    layer.colour_material_mode = mode;
    layer.colour_sent = false;
}

// Kept for glPushAttrib. WebGL always interpolates colours; flat and smooth
// shading differ only for primitives whose corners differ in colour.
void web_glShadeModel(GLenum mode)
{
    layer.shade_model = mode;
}

// WebGL always corrects for perspective: that hint has nothing to choose.
void web_glHint(GLenum target, GLenum mode)
{
    if (target == GL_PERSPECTIVE_CORRECTION_HINT)
        return;
    draw_batch();
    glHint(target, mode);
}

void web_glBindTexture(GLenum target, GLuint texture)
{
    draw_batch();
    if (target == GL_TEXTURE_2D)
        layer.texture = texture;
    glBindTexture(target, texture);
}

void web_glClear(GLbitfield mask)
{
    draw_batch();
    glClear(mask);
}

void web_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
    draw_batch();
    glClearColor(r, g, b, a);
}

void web_glClearDepth(GLclampd depth)
{
    draw_batch();
    glClearDepth(depth);
}

void web_glBlendFunc(GLenum source, GLenum destination)
{
    draw_batch();
    glBlendFunc(source, destination);
}

void web_glDepthFunc(GLenum function)
{
    draw_batch();
    glDepthFunc(function);
}

void web_glGenTextures(GLsizei n, GLuint* textures)
{
    glGenTextures(n, textures);
}

void web_glDeleteTextures(GLsizei n, const GLuint* textures)
{
    draw_batch();
    for (GLsizei i = 0; i < n; ++i) {
        if (textures[i] == 0)
            continue; // OpenGL ignores it
        layer.min_filters.erase(textures[i]);
        layer.unbuilt_levels.erase(textures[i]);
        if (textures[i] == layer.texture)
            layer.texture = 0; // OpenGL binds texture 0 in place of a deleted one
    }
    glDeleteTextures(n, textures);
}

// A minifying filter that reads the levels below level 0 gets them first.
void web_glTexParameteri(GLenum target, GLenum name, GLint value)
{
    draw_batch();
    if (target == GL_TEXTURE_2D && name == GL_TEXTURE_MIN_FILTER) {
        layer.min_filters[layer.texture] = value;
        auto unbuilt = layer.unbuilt_levels.find(layer.texture);
        if (unbuilt != layer.unbuilt_levels.end() && reads_levels(value)) {
            const UnbuiltLevels& u = unbuilt->second;
            upload_levels(target, u.format, u.image.data(), u.width, u.height, u.components,
                          u.width * u.components);
            layer.unbuilt_levels.erase(unbuilt);
        }
    }
    glTexParameteri(target, name, value);
}

void web_glFinish(void)
{
    draw_batch();
    glFinish();
}

void web_gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble near, GLdouble far)
{
    draw_batch();
    gluPerspective(fovy, aspect, near, far);
}

// Level 0 as given, uploaded with the data's own format as internal format,
// as WebGL requires (an RGB image asked for as 4 components samples the same,
// with alpha 1); then the halved levels (mipmaps.h), once they can be seen.
// While the texture's minifying filter reads level 0 alone, as the show's
// does, the levels below it change no pixel, yet uploading them twice a
// frame cost the browser's software renderer about a fifth of the textured
// scenes' time: they wait, as a copy of the image, until a filter that reads
// them is set.
GLint web_gluBuild2DMipmaps(GLenum target, GLint, GLsizei width, GLsizei height, GLenum format, GLenum type,
                            const void* data)
{
    const int components = components_of(format);
    if (components == 0 || type != GL_UNSIGNED_BYTE) {
        std::fprintf(stderr, "intro: gluBuild2DMipmaps: only 8-bit RGB, RGBA, luminance or alpha images\n");
        return GLU_INVALID_ENUM;
    }
    if (!is_power_of_two(width) || !is_power_of_two(height)) {
        std::fprintf(stderr, "intro: gluBuild2DMipmaps: %dx%d: only sides that are powers of two\n", width,
                     height);
        return GLU_INVALID_VALUE;
    }
    draw_batch();
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    const int row_bytes = (width * components + alignment - 1) / alignment * alignment;
    glTexImage2D(target, 0, format, width, height, 0, format, type, data);
    const uint8_t* image = static_cast<const uint8_t*>(data);
    layer.unbuilt_levels.erase(layer.texture);
    if (target != GL_TEXTURE_2D || reads_levels(min_filter_of(layer.texture))) {
        upload_levels(target, format, image, width, height, components, row_bytes);
        return 0;
    }
    UnbuiltLevels& unbuilt = layer.unbuilt_levels[layer.texture];
    unbuilt.format = format;
    unbuilt.width = width;
    unbuilt.height = height;
    unbuilt.components = components;
    const size_t packed_row = static_cast<size_t>(width) * components;
    unbuilt.image.resize(packed_row * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(&unbuilt.image[packed_row * y], image + static_cast<size_t>(row_bytes) * y, packed_row);
    return 0;
}

} // extern "C"

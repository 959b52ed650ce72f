// Display lists, which WebGL lacks: each call of a list's kind is recorded
// while a list is compiled and carried out as given or replayed by
// glCallList. The model-view matrix and the current colour are kept here and
// handed to OpenGL only before something is drawn (batch.cpp), so a
// particle's push, translate, scale, colour, call and pop cost no call into
// the browser; a list of one primitive's vertices alone is drawn into the
// batch instead.
#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "web/layer_state.h"

LayerState layer;

namespace {

// OpenGL's own bound on nested glCallList.
const int max_list_nesting = 64;

// Multiplies our model-view matrix by another on the right, as OpenGL does.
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
        if (modelview) {
            layer.modelview.back().translate(a[0], a[1], a[2]);
            layer.modelview_sent = false;
        } else
            glTranslatef(a[0], a[1], a[2]);
        break;
    case ListOp::Rotate:
        if (modelview)
            multiply_modelview(Matrix::rotation(a[0], a[1], a[2], a[3]));
        else
            glRotatef(a[0], a[1], a[2], a[3]);
        break;
    case ListOp::Scale:
        if (modelview) {
            layer.modelview.back().scale(a[0], a[1], a[2]);
            layer.modelview_sent = false;
        } else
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

// An operation of the kind with its arguments.
ListOp make(ListOp::Kind kind, float a0 = 0, float a1 = 0, float a2 = 0, float a3 = 0)
{
    ListOp op{kind, 0, 0, {a0, a1, a2, a3}};
    return op;
}

// A plain list's triangles, corner by corner, in the order OpenGL draws them,
// each corner the index of its vertex.
std::vector<uint32_t> corners_of(GLenum mode, size_t n)
{
    std::vector<uint32_t> out;
    auto corner = [&out](size_t i) { out.push_back(static_cast<uint32_t>(i)); };
    for (size_t i = 0; i + 2 < n; ++i) {
        switch (mode) {
        case GL_TRIANGLE_STRIP:
            // Every other triangle turned back, as OpenGL orients a strip.
            corner(i % 2 ? i + 1 : i);
            corner(i % 2 ? i : i + 1);
            corner(i + 2);
            break;
        case GL_TRIANGLE_FAN:
            corner(0);
            corner(i + 1);
            corner(i + 2);
            break;
        case GL_TRIANGLES:
            if (i % 3 == 0)
                for (size_t k = 0; k < 3; ++k)
                    corner(i + k);
            break;
        }
    }
    return out;
}

// Marks a list plain when it is one primitive of vertices alone, and keeps
// its vertices and triangles for the batch.
void analyse(DisplayList& list)
{
    const std::vector<ListOp>& ops = list.ops;
    list.plain = false;
    if (ops.size() < 2 || ops.front().kind != ListOp::Begin || ops.back().kind != ListOp::End)
        return;
    std::vector<float> vertices;
    for (size_t i = 1; i + 1 < ops.size(); ++i) {
        if (ops[i].kind != ListOp::Vertex)
            return;
        vertices.insert(vertices.end(), ops[i].args, ops[i].args + 3);
    }
    const GLenum mode = ops.front().mode;
    if (mode != GL_TRIANGLE_STRIP && mode != GL_TRIANGLE_FAN && mode != GL_TRIANGLES)
        return;
    list.corners = corners_of(mode, vertices.size() / 3);
    list.vertices = std::move(vertices);
    list.plain = true;
}

// Draws a list: a plain one into the batch, any other replayed op by op.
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

} // extern "C"

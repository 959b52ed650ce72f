// The batch: the small untextured lists of many glCallList calls (the
// particles' squares) gathered as triangles in eye space, each corner with its
// lit colour, and drawn as one array before anything else is drawn.
#include <GL/gl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "web/layer_state.h"

namespace {

// Corners gathered before the batch is drawn.
const size_t batch_corners = 24000;
// Floats a corner takes in the batch: its position, then its colour.
const size_t corner_floats = 7;

} // namespace

// Draws the gathered triangles: eye-space corners under an identity
// model-view, in the order they were given.
void draw_batch()
{
    if (layer.batch_floats == 0)
        return;
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const GLsizei stride = corner_floats * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, layer.batch.data());
    glColorPointer(4, GL_FLOAT, stride, layer.batch.data() + 3);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layer.batch_floats / corner_floats));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(layer.matrix_mode);
    layer.batch_floats = 0;
    layer.modelview_sent = false;
    layer.colour_sent = false;
}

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

// Adds a plain list's triangles to the batch, moved into eye space by the
// model-view matrix, coloured as the fixed function would colour them. Each
// vertex is moved once, however many corners share it: the same floats.
void add_to_batch(const DisplayList& list)
{
    const size_t corners = list.corners.size();
    if (layer.batch_floats / corner_floats + corners > batch_corners)
        draw_batch();
    // Grown once to the batch's size (or a larger list's), never shrunk.
    const size_t wanted = std::max(batch_corners, corners) * corner_floats;
    if (layer.batch.size() < wanted)
        layer.batch.resize(wanted);
    const Matrix& m = layer.modelview.back();
    layer.eye_vertices.resize(list.vertices.size());
    float* eye = layer.eye_vertices.data();
    for (size_t i = 0; i < list.vertices.size(); i += 3)
        m.transform(&list.vertices[i], eye + i);
    float colour[4];
    vertex_colour(colour);
    float* corner = layer.batch.data() + layer.batch_floats;
    for (uint32_t index : list.corners) {
        std::copy(eye + 3 * index, eye + 3 * index + 3, corner);
        std::copy(colour, colour + 4, corner + 3);
        corner += corner_floats;
    }
    layer.batch_floats += corners * corner_floats;
    // The fixed function leaves the current colour where it was; ours stays too.
}

// The batch: the small untextured lists of many glCallList calls (the
// particles' squares) gathered as triangles in eye space, each corner with its
// lit colour, and drawn as one array before anything else is drawn.
#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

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
    if (layer.batch.empty())
        return;
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const GLsizei stride = corner_floats * sizeof(float);
    glVertexPointer(3, GL_FLOAT, stride, layer.batch.data());
    glColorPointer(4, GL_FLOAT, stride, layer.batch.data() + 3);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(layer.batch.size() / corner_floats));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (layer.matrix_mode != GL_MODELVIEW)
        glMatrixMode(layer.matrix_mode);
    layer.batch.clear();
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
// model-view matrix, coloured as the fixed function would colour them.
void add_to_batch(const DisplayList& list)
{
    if (layer.batch.size() / corner_floats + list.triangles.size() / 3 > batch_corners)
        draw_batch();
    const Matrix& m = layer.modelview.back();
    float colour[4];
    vertex_colour(colour);
    if (layer.batch.capacity() < batch_corners * corner_floats)
        layer.batch.reserve(batch_corners * corner_floats);
    const size_t start = layer.batch.size();
    layer.batch.resize(start + list.triangles.size() / 3 * corner_floats);
    float* corner = layer.batch.data() + start;
    for (size_t i = 0; i < list.triangles.size(); i += 3, corner += corner_floats) {
        m.transform(&list.triangles[i], corner);
        std::copy(colour, colour + 4, corner + 3);
    }
    // The fixed function leaves the current colour where it was; ours stays too.
}

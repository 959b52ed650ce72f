#pragma once

// Reads back, in OpenGL's feedback mode, the triangles that some drawing
// produces, with the window transformation undone: with identity projection
// and model-view matrices the coordinates come back as they were given.
#include <GL/gl.h>

#include <functional>
#include <vector>

struct FeedbackVertex {
    float x, y, z;
    float color[4];
    float tex[4];
};

using FeedbackPolygon = std::vector<FeedbackVertex>;

// Draws under identity matrices in feedback mode (GL_3D_COLOR_TEXTURE) and
// returns every polygon; both matrices and the render mode are restored.
inline std::vector<FeedbackPolygon> feedback_polygons(const std::function<void()>& draw)
{
    const int floats_per_vertex = 11; // x y z, r g b a, s t r q
    std::vector<GLfloat> buffer(1 << 16);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    std::vector<FeedbackPolygon> polygons;
    for (GLint at = 0; at < used;) {
        const GLfloat token = buffer[at++];
        if (token != GL_POLYGON_TOKEN) {
            at += token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ? 2 * floats_per_vertex
                  : token == GL_PASS_THROUGH_TOKEN                       ? 1
                                                                         : floats_per_vertex;
            continue;
        }
        const int count = static_cast<int>(buffer[at++]);
        FeedbackPolygon polygon;
        for (int v = 0; v < count; ++v, at += floats_per_vertex) {
            const GLfloat* f = &buffer[at];
            FeedbackVertex vertex;
            vertex.x = (f[0] - viewport[0]) / (viewport[2] / 2.0f) - 1.0f;
            vertex.y = (f[1] - viewport[1]) / (viewport[3] / 2.0f) - 1.0f;
            vertex.z = f[2] * 2.0f - 1.0f;
            for (int i = 0; i < 4; ++i) {
                vertex.color[i] = f[3 + i];
                vertex.tex[i] = f[7 + i];
            }
            polygon.push_back(vertex);
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

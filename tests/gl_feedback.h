#pragma once

// Reads back, in OpenGL's feedback mode, the polygons that some drawing
// produces: where they reach the window, with their colour and texture
// coordinates.
#include <GL/gl.h>

#include <functional>
#include <vector>

#include "gl_errors.h"

struct FeedbackVertex {
    float x, y, z; // window column and row (from the bottom) and depth, or see feedback_polygons
    float color[4];
    float tex[4];
};

using FeedbackPolygon = std::vector<FeedbackVertex>;

// Draws in feedback mode (GL_3D_COLOR_TEXTURE) under the current matrices and
// returns every polygon as it reaches the window, in drawing order; points
// and lines are passed over. The render mode is restored.
inline std::vector<FeedbackPolygon> window_polygons(const std::function<void()>& draw)
{
    const int floats_per_vertex = 11; // x y z, r g b a, s t r q
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    expect_no_gl_error("drawing in feedback mode");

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
            FeedbackVertex vertex = {f[0], f[1], f[2], {f[3], f[4], f[5], f[6]}, {f[7], f[8], f[9], f[10]}};
            polygon.push_back(vertex);
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

// Runs `draw` under identity projection and model-view matrices, so that
// coordinates are the viewport's from -1 to 1; both matrices are restored.
inline void with_identity_matrices(const std::function<void()>& draw)
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    draw();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Draws under identity projection and model-view matrices and returns every
// polygon with the window transformation undone, so that the coordinates
// come back as they were given; both matrices are restored.
inline std::vector<FeedbackPolygon> feedback_polygons(const std::function<void()>& draw)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<FeedbackPolygon> polygons;
    with_identity_matrices([&] { polygons = window_polygons(draw); });

    for (FeedbackPolygon& polygon : polygons)
        for (FeedbackVertex& vertex : polygon) {
            vertex.x = (vertex.x - viewport[0]) / (viewport[2] / 2.0f) - 1.0f;
            vertex.y = (vertex.y - viewport[1]) / (viewport[3] / 2.0f) - 1.0f;
            vertex.z = vertex.z * 2.0f - 1.0f;
        }
    return polygons;
}

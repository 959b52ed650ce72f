// The calls the layer hands to OpenGL as they are, once the batch is drawn
// (noting what WebGL would forget with a lost context), and glGetFloatv, which answers for what the layer
// keeps itself.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>

#include "web/layer_state.h"

extern "C" {

// The values the layer keeps itself, else OpenGL's.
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

// WebGL always corrects for perspective: that hint has nothing to choose.
void web_glHint(GLenum target, GLenum mode)
{
    if (target == GL_PERSPECTIVE_CORRECTION_HINT)
        return;
    draw_batch();
    glHint(target, mode);
}

void web_glClear(GLbitfield mask)
{
    draw_batch();
    glClear(mask);
}

void web_glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
    draw_batch();
    layer.clear_colour[0] = r;
    layer.clear_colour[1] = g;
    layer.clear_colour[2] = b;
    layer.clear_colour[3] = a;
    glClearColor(r, g, b, a);
}

void web_glClearDepth(GLclampd depth)
{
    draw_batch();
    layer.clear_depth = depth;
    glClearDepth(depth);
}

void web_glBlendFunc(GLenum source, GLenum destination)
{
    draw_batch();
    layer.blend_source = source;
    layer.blend_destination = destination;
    glBlendFunc(source, destination);
}

void web_glDepthFunc(GLenum function)
{
    draw_batch();
    layer.depth_function = function;
    glDepthFunc(function);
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

} // extern "C"

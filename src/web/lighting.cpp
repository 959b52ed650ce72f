// Lighting by the current colour, which emscripten's emulation gets wrong (it
// ignores glColorMaterial): the layer colours each vertex itself, as the
// fixed function does with lighting on and no lamps.
#include <GL/gl.h>

#include <algorithm>

#include "web/layer_state.h"

namespace {

// A colour component held to [0, 1], as OpenGL holds a vertex's colour.
float clamped(float v)
{
    return std::min(1.0f, std::max(0.0f, v));
}

} // namespace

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

extern "C" {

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

} // extern "C"

// The enables and the attribute stack (glPushAttrib and glPopAttrib, which
// WebGL lacks): the layer keeps every capability the program set, answers for
// lighting and the colour material itself, and hands the rest to OpenGL.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "web/layer_state.h"

// Says on stderr what the layer cannot carry out, and ends the program.
[[noreturn]] void unsupported(const char* what)
{
    std::fprintf(stderr, "intro: the web build's OpenGL layer does not support %s\n", what);
    std::abort();
}

// Whether the program enabled the capability (never set: off).
bool is_enabled(GLenum capability)
{
    auto found = layer.enabled.find(capability);
    return found != layer.enabled.end() && found->second;
}

namespace {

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

} // namespace

extern "C" {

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

} // extern "C"

// Textures: gluBuild2DMipmaps, which the browser lacks, with the levels below
// level 0 uploaded only once a minifying filter reads them, and the calls
// that bind, filter and delete the textures whose levels wait.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "web/layer_state.h"
#include "web/mipmaps.h"

namespace {

// The bytes a pixel of the format takes, 0 for formats the layer does not take.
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
    auto parameters = layer.texture_parameters.find(texture);
    if (parameters == layer.texture_parameters.end())
        return GL_NEAREST_MIPMAP_LINEAR;
    auto found = parameters->second.find(GL_TEXTURE_MIN_FILTER);
    return found == parameters->second.end() ? GL_NEAREST_MIPMAP_LINEAR : found->second;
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

void web_glBindTexture(GLenum target, GLuint texture)
{
    draw_batch();
    if (target == GL_TEXTURE_2D)
        layer.texture = texture;
    glBindTexture(target, texture);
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
        layer.texture_parameters.erase(textures[i]);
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
    if (target == GL_TEXTURE_2D)
        layer.texture_parameters[layer.texture][name] = value;
    if (target == GL_TEXTURE_2D && name == GL_TEXTURE_MIN_FILTER) {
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

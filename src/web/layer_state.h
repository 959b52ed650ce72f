#pragma once

// The web layer's state: the display lists it records and the OpenGL state it keeps for WebGL.
#include <GL/gl.h>

#include <cstdint>
#include <map>
#include <vector>

#include "web/matrix.h"

// What one glCallList or immediate-mode call records in a display list.
class ListOp {
  public:
    enum Kind { Begin, End, Vertex, TexCoord, Color, PushMatrix, PopMatrix, Translate, Rotate, Scale, Call };
    Kind kind;
    GLenum mode;   // Begin: the primitive
    GLuint list;   // Call: the list called
    float args[4]; // Vertex x y z; TexCoord s t; Color r g b a; Translate/Scale x y z; Rotate angle x y z
};

// A display list as compiled. `plain` when it is nothing but one primitive's
// vertices (no colour, texture coordinate or matrix): such a list drawn
// untextured goes into the batch of triangles instead (batch.cpp).
class DisplayList {
  public:
    std::vector<ListOp> ops;
    bool plain = false;
    std::vector<float> vertices;   // plain only: its vertices, x y z each
    std::vector<uint32_t> corners; // plain only: its triangles' corners, as indices into vertices
};

// An image given to gluBuild2DMipmaps whose levels below level 0 are not
// built yet: tightly packed rows, `components` bytes a pixel.
class UnbuiltLevels {
  public:
    GLenum format;
    int width, height, components;
    std::vector<uint8_t> image;
};

// What glPushAttrib saved.
class SavedAttributes {
  public:
    GLbitfield mask;
    std::map<GLenum, bool> enabled;
    float colour[4];
    float tex_coord[2];
    GLuint texture;
    float light_model_ambient[4];
    GLenum colour_material_face, colour_material_mode;
    GLenum shade_model;
};

// Everything the layer keeps of OpenGL's state: what it answers for itself,
// what it draws lazily, and the display lists.
class LayerState {
  public:
    std::map<GLuint, DisplayList> lists;
    GLuint next_list = 1;
    GLuint compiling = 0; // the list being compiled, 0 when none
    bool execute_while_compiling = false;
    int call_depth = 0; // nested glCallList, bounded as OpenGL bounds it

    std::map<GLenum, bool> enabled; // every capability the program set
    float colour[4] = {1, 1, 1, 1}; // the current colour as given (before lighting)
    float tex_coord[2] = {0, 0};
    GLuint texture = 0;
    std::map<GLuint, std::map<GLenum, GLint>> texture_parameters; // each texture's, as the program set them
    std::map<GLuint, UnbuiltLevels> unbuilt_levels;               // see web_gluBuild2DMipmaps
    float light_model_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    GLenum colour_material_face = GL_FRONT_AND_BACK, colour_material_mode = GL_AMBIENT_AND_DIFFUSE;
    GLenum shade_model = GL_SMOOTH;
    std::vector<SavedAttributes> attribute_stack;

    // What WebGL itself holds, as the program last set it: set again when a
    // lost context comes back (canvas.cpp).
    GLenum blend_source = GL_ONE, blend_destination = GL_ZERO;
    GLenum depth_function = GL_LESS;
    double clear_depth = 1;
    float clear_colour[4] = {0, 0, 0, 0};
    bool context_lost = false; // WebGL's context is lost: drawing changes nothing until it is back

    GLenum matrix_mode = GL_MODELVIEW;
    std::vector<Matrix> modelview{Matrix::identity()};
    bool modelview_sent = false; // OpenGL's model-view matrix is the top of ours
    bool colour_sent = false;    // OpenGL's current colour is ours, lit when lighting is on
    bool in_primitive = false;   // between glBegin and glEnd

    // The batch: untextured triangles in eye space, each corner's x y z and
    // then its colour's r g b a, interleaved: one array is what emscripten's
    // emulation uploads as it is, where two would be copied together in
    // JavaScript, corner by corner, before every draw. Allocated once at its
    // full size; batch_floats of it are in use (growing a vector would zero
    // every corner before it is written).
    std::vector<float> batch;
    size_t batch_floats = 0;
    std::vector<float> eye_vertices; // a plain list's vertices in eye space, while it goes into the batch
};

extern LayerState layer;

// The functions the layer's files share, by the file that defines them.

// batch.cpp: draws the squares gathered so far, before anything else is drawn
// or shown.
void draw_batch();
// batch.cpp: brings OpenGL's model-view matrix and current colour up to ours.
void prepare_draw();
// batch.cpp: adds a plain list's triangles to the batch.
void add_to_batch(const DisplayList& list);
// lighting.cpp: the colour the fixed function gives a vertex now.
void vertex_colour(float out[4]);
// attributes.cpp: whether the program enabled the capability.
bool is_enabled(GLenum capability);
// attributes.cpp: ends the program on a call the layer cannot carry out.
[[noreturn]] void unsupported(const char* what);

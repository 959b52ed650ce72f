// The canvas between two frames: its drawing buffer takes the size it is
// shown at, in the screen's own pixels (the page says which), and the
// picture goes where the native program and the capture put it at that
// size, the largest 4:3 rectangle that fits, centred between black bars
// (the show's clear colour). A lost WebGL context is waited out, the show
// going on with its music; when the browser gives it back, every WebGL
// object and setting is made again from what the program and this layer
// hold. And the page may ask the show to end, as closing its window would.
#include <GL/gl.h>
#include <SDL.h>
#include <emscripten.h>

#include "common/picture_area.h"
#include "web/canvas.h"
#include "web/layer_state.h"

namespace {

// What web_canvas_state reports, as bits.
enum CanvasState { context_lost_now = 1, end_wanted = 2, no_context_yet = 4, context_given_back = 8 };

// Sets the canvas's drawing buffer to the size the page asks for (the page's
// `drawingSize()`, left as it is where the page says none) and writes the
// buffer's size into `size`. Returns 1 when the context is lost, plus 2 when
// the page asks the show to end, plus 8 when the context came back since the
// call before (lost and back while the program slept, it was never seen
// lost); 4 before the program has a context. Resizing clears the buffer:
// done here, just before a frame is drawn, no cleared frame is ever shown.
// clang-format off
EM_JS(int, web_canvas_state, (int* size), {
    var canvas = Module.canvas;
    if (typeof GLctx == "undefined" || !GLctx) return 4;
    if (!Module.returns) {
        Module.returns = { given: 0, seen: 0 };
        canvas.addEventListener("webglcontextrestored", function() { Module.returns.given++; });
    }
    var back = Module.returns.given != Module.returns.seen;
    Module.returns.seen = Module.returns.given;
    var wanted = Module.drawingSize ? Module.drawingSize() : null;
    if (wanted && (canvas.width != wanted[0] || canvas.height != wanted[1])) {
        canvas.width = wanted[0];
        canvas.height = wanted[1];
    }
    HEAP32[size >> 2] = canvas.width;
    HEAP32[(size >> 2) + 1] = canvas.height;
    return (GLctx.isContextLost() ? 1 : 0) | (Module.endRequested ? 2 : 0) | (back ? 8 : 0);
});

// A context given back has none of the objects made before it was lost: the
// emulation's own (its shaders, made again as they are next needed, its
// vertex buffers, the extensions it uses) and the program's textures, each
// made again under the name the program knows it by; their pixels come with
// the next upload, which precedes every frame that samples them. (Later
// emscriptens keep the temporary buffers' maker in GLEmulation.)
EM_JS(void, web_remake_emulation, (), {
    var context = GL.currentContext;
    context.initExtensionsDone = false;
    if (GL.initExtensions) GL.initExtensions(context);
    var makeBuffers = GL.generateTempBuffers ||
                      (typeof GLEmulation != "undefined" && GLEmulation.generateTempBuffers);
    if (makeBuffers) makeBuffers(true, context);
    GLImmediate.rendererCache = GLImmediate.MapTreeLib.create();
    GLImmediate.currentRenderer = null;
    GLImmediate.lastRenderer = null;
    GLImmediate.lastArrayBuffer = null;
    GLImmediate.lastProgram = null;
    for (var name in GL.textures) {
        if (!GL.textures[name]) continue;
        var texture = GLctx.createTexture();
        texture.name = Number(name);
        GL.textures[name] = texture;
    }
    GLctx.pixelStorei(0x0CF5 /* GL_UNPACK_ALIGNMENT */, GL.unpackAlignment);
});
// clang-format on

// The buffer's size the viewport was last set for; 0 before the first frame.
int drawn_width = 0, drawn_height = 0;
bool end_asked = false;

// The capabilities WebGL itself holds; the others are the emulation's or
// this layer's, which a lost context leaves as they are.
const GLenum webgl_capabilities[] = {GL_BLEND,        GL_DEPTH_TEST,   GL_CULL_FACE,          GL_DITHER,
                                     GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_POLYGON_OFFSET_FILL};

// Makes every WebGL object and setting again, as the program last set them.
void remake_context()
{
    web_remake_emulation();
    for (GLenum capability : webgl_capabilities) {
        auto found = layer.enabled.find(capability);
        if (found == layer.enabled.end())
            continue;
        if (found->second)
            glEnable(capability);
        else
            glDisable(capability);
    }
    glBlendFunc(layer.blend_source, layer.blend_destination);
    glDepthFunc(layer.depth_function);
    glClearDepth(layer.clear_depth);
    glClearColor(layer.clear_colour[0], layer.clear_colour[1], layer.clear_colour[2], layer.clear_colour[3]);
    for (const auto& texture : layer.texture_parameters) {
        glBindTexture(GL_TEXTURE_2D, texture.first);
        for (const auto& parameter : texture.second)
            glTexParameteri(GL_TEXTURE_2D, parameter.first, parameter.second);
    }
    glBindTexture(GL_TEXTURE_2D, layer.texture);
    layer.modelview_sent = false;
    layer.colour_sent = false;
    drawn_width = drawn_height = 0; // the viewport too
}

} // namespace

// After every hand-over to the browser, before the next frame is drawn.
void canvas_between_frames()
{
    int size[2] = {0, 0};
    const int state = web_canvas_state(size);
    if (state & no_context_yet)
        return;
    const bool lost = state & context_lost_now;
    if (lost) {
        layer.context_lost = true;
    } else if (layer.context_lost || (state & context_given_back)) {
        layer.context_lost = false;
        remake_context();
    }
    if (!lost && (size[0] != drawn_width || size[1] != drawn_height)) {
        const PictureArea area = picture_area(size[0], size[1]);
        glViewport(area.x, area.y, area.width, area.height);
        drawn_width = size[0];
        drawn_height = size[1];
    }
    if ((state & end_wanted) && !end_asked) {
        end_asked = true;
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

#pragma once

// The OpenGL entry points this layer stands in for in the web build: display
// lists (WebGL has none), gluBuild2DMipmaps and glTexCoord2d (missing),
// glPushAttrib/glPopAttrib (missing), and lighting by the current colour
// (emscripten's emulation ignores glColorMaterial). The show calls them by
// their usual names; platform.h, included ahead of its sources, renames each
// to web_NAME before GL/gl.h declares it, so the declarations below are GL's
// own prototypes under the new names. The layer's own files include GL
// without this header and so reach emscripten's implementations.

#define glGenLists web_glGenLists
#define glNewList web_glNewList
#define glEndList web_glEndList
#define glCallList web_glCallList

#define glBegin web_glBegin
#define glEnd web_glEnd
#define glVertex3f web_glVertex3f
#define glTexCoord2d web_glTexCoord2d
#define glColor4f web_glColor4f
#define glColor4fv web_glColor4fv
#define glPushMatrix web_glPushMatrix
#define glPopMatrix web_glPopMatrix
#define glLoadIdentity web_glLoadIdentity
#define glTranslatef web_glTranslatef
#define glRotatef web_glRotatef
#define glScalef web_glScalef

#define glEnable web_glEnable
#define glDisable web_glDisable
#define glPushAttrib web_glPushAttrib
#define glPopAttrib web_glPopAttrib
#define glGetFloatv web_glGetFloatv
#define glLightModelfv web_glLightModelfv
#define glColorMaterial web_glColorMaterial
#define glShadeModel web_glShadeModel
#define glHint web_glHint
#define glBindTexture web_glBindTexture
#define glMatrixMode web_glMatrixMode

// Passed on unchanged, once the particles gathered so far are drawn.
#define glClear web_glClear
#define glClearColor web_glClearColor
#define glClearDepth web_glClearDepth
#define glBlendFunc web_glBlendFunc
#define glDepthFunc web_glDepthFunc
#define glGenTextures web_glGenTextures
#define glDeleteTextures web_glDeleteTextures
#define glTexParameteri web_glTexParameteri
#define glFinish web_glFinish
#define gluPerspective web_gluPerspective
#define SDL_GL_SwapBuffers web_SDL_GL_SwapBuffers
#define SDL_Delay web_SDL_Delay

#define gluBuild2DMipmaps web_gluBuild2DMipmaps

#include <GL/gl.h>
#include <GL/glu.h>

#ifdef __cplusplus
extern "C" {
#endif
// frame_yield.cpp
void web_SDL_GL_SwapBuffers(void);
#ifdef __cplusplus
}
#endif

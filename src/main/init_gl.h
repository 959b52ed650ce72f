#pragma once

// Sets the projection and the fixed OpenGL state the whole show relies on.
// The live program and the offscreen capture both call it on a fresh context.
void InitGL();

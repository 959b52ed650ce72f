#pragma once

// Sets the projection and the fixed OpenGL state the whole show relies on.
// The live program and the offscreen capture both call it on a fresh context.
void InitGL();

// Clears colour and depth and moves everything one unit away from the eye:
// how every frame of the show begins, live or captured.
void StartFrame();

#pragma once

// Brings the shell up once per test process (real SDL, real OpenGL under
// Xvfb, dummy sound), so the show's code runs as it does in the program.
void open_show_display();

// Puts back the OpenGL state that start-up leaves and that a test before may
// have changed in this process: InitGL's settings, the initial white colour,
// no texture bound or enabled.
void restore_start_up_state();

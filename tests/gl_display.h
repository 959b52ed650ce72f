#pragma once

// Brings the shell up once per test process (real SDL, real OpenGL under
// Xvfb, dummy sound), so the show's code runs as it does in the program.
void open_show_display();

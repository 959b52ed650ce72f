#pragma once

#include <GL/osmesa.h>

#include <vector>

// An OpenGL context that draws into memory of our own: no display needed.
class Offscreen {
  public:
    OSMesaContext context;
    int width;
    int height;
    std::vector<GLubyte> pixels; // RGBA, bottom row first as OpenGL counts rows

    Offscreen(int width, int height);
    ~Offscreen();
    Offscreen(const Offscreen&) = delete;
    Offscreen& operator=(const Offscreen&) = delete;

    void read_rgb(std::vector<unsigned char>& rgb);
};

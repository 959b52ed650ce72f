#pragma once

// Where the show's 4:3 picture lies in a captured frame of any size.
#include "common/show_facts.h"

// Where the show's picture lies in a frame of any size: the largest
// rectangle of the live window's 4:3 shape that fits, centred, so that the
// projection keeps its aspect. The rest of the frame keeps the clear colour,
// black: bars beside a wider frame's picture, above and below a taller one's.
class PictureArea {
  public:
    int x; // from the left
    int y; // from the bottom, as OpenGL counts rows
    int width;
    int height;
};

inline PictureArea picture_area(int width, int height)
{
    PictureArea area;
    if (static_cast<long>(width) * frame_height >= static_cast<long>(height) * frame_width) {
        area.height = height;
        area.width = static_cast<int>(static_cast<long>(height) * frame_width / frame_height);
    } else {
        area.width = width;
        area.height = static_cast<int>(static_cast<long>(width) * frame_height / frame_width);
    }
    area.x = (width - area.width) / 2;
    area.y = (height - area.height) / 2;
    return area;
}

#pragma once

// Frames as the renderer gives them out and as the capture hands them on: BGRA rows into RGB ones.
#include <vector>

#include "common/picture_area.h"

// How a frame read out of the renderer becomes the frame handed on: the
// picture is drawn `supersample` times its size each way, and read out as
// rows of B, G, R, A bytes (the renderer's own order, which it copies out
// without converting), top first or bottom first as the renderer can.
class FrameLayout {
  public:
    int width; // the frame handed on
    int height;
    PictureArea area; // where the picture lies in it
    int supersample;
    int drawn_width; // the picture as drawn and read out
    int drawn_height;
    bool rows_top_first;
};

// The layout of a width x height frame whose picture is drawn supersample
// times larger each way.
FrameLayout frame_layout(int width, int height, int supersample, bool rows_top_first);

// Makes the frame handed on out of one read from the renderer: RGB rows,
// top first, the order video encoders and image files expect; the picture
// in its area, the bars black. Supersampled, each of the picture's pixels is
// the mean of its square of supersample x supersample drawn pixels,
// rounded. `sums` is room for one row's channel sums.
void drawn_to_rgb(const FrameLayout& layout, const std::vector<unsigned char>& drawn,
                  std::vector<unsigned char>& rgb, std::vector<unsigned>& sums);

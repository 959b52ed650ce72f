#pragma once

// Where a point in eye space lands in the window under the show's
// projection (the perspective InitGL sets over the full window).
#include <cmath>

#include "common/show_facts.h"

struct WindowPoint {
    double x, y;  // window column and row, both from the bottom left as OpenGL counts them
    double depth; // 0 at the near plane, 1 at the far one
};

inline WindowPoint eye_to_window(double x, double y, double z)
{
    const double cotangent = 1 / std::tan(field_of_view_degrees / 2 * M_PI / 180);
    const double aspect = aspect_ratio, near = near_plane, far = far_plane;
    const double ndc_x = cotangent / aspect * x / -z, ndc_y = cotangent * y / -z;
    const double ndc_z = (far + near) / (far - near) + 2 * far * near / ((far - near) * z);
    return {(ndc_x + 1) * frame_width / 2, (ndc_y + 1) * frame_height / 2, (ndc_z + 1) / 2};
}

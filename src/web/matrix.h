#pragma once

// 4x4 matrices in OpenGL's order (column-major), for the model-view stack
// that the layer keeps itself (display_lists.cpp): products are formed as OpenGL
// forms them, the new transformation on the right.
class Matrix {
  public:
    float m[16];

    static Matrix identity();
    static Matrix translation(float x, float y, float z);
    static Matrix scaling(float x, float y, float z);
    // angle in degrees about the axis (x, y, z), normalised first as glRotate does.
    static Matrix rotation(float angle, float x, float y, float z);

    Matrix operator*(const Matrix& right) const;
    // This matrix times a translation or a scaling, in place: what the
    // product with Matrix::translation or Matrix::scaling gives, sums in the
    // same order, without the products by 0 and 1 (the particles take one
    // of each a frame, thousands of times).
    void translate(float x, float y, float z);
    void scale(float x, float y, float z);
    // The point (x, y, z, 1) transformed; w is 1 for the affine matrices used here.
    void transform(const float in[3], float out[3]) const;
};

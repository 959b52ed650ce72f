// The web layer's matrices, worked as OpenGL and GLU define them.
#include <cmath>

#include "web/matrix.h"

// Builds and applies 4x4 matrices whose entry at a row and column is m[column * 4 + row], so m[12]
// to m[14] hold the offset. The factories start from the identity and overwrite what differs.
// Products, translate and scale put the new transformation on the right, so it acts on a point
// first.
Matrix Matrix::identity()
{
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Matrix Matrix::translation(float x, float y, float z)
{
    Matrix t = identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

Matrix Matrix::scaling(float x, float y, float z)
{
    Matrix s = identity();
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    return s;
}

// The matrix glRotate makes, as OpenGL defines it, worked in double and
// stored in single precision.
Matrix Matrix::rotation(float angle, float x, float y, float z)
{
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // A zero axis has no direction, and dividing by its length would fill the matrix with NaN.
    if (length == 0)
        return identity();
    const double ax = x / length, ay = y / length, az = z / length;
    const double radians = angle * M_PI / 180.0;
    const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
    Matrix r = identity();
    // 90 degrees about z gives m[1] = 1 and m[4] = -1, taking (1, 0, 0) to (0, 1, 0).
    r.m[0] = float(ax * ax * k + c);
    r.m[1] = float(ay * ax * k + az * s);
    r.m[2] = float(ax * az * k - ay * s);
    r.m[4] = float(ax * ay * k - az * s);
    r.m[5] = float(ay * ay * k + c);
    r.m[6] = float(ay * az * k + ax * s);
    r.m[8] = float(ax * az * k + ay * s);
    r.m[9] = float(ay * az * k - ax * s);
    r.m[10] = float(az * az * k + c);
    return r;
}

Matrix Matrix::operator*(const Matrix& right) const
{
    Matrix product;
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[k * 4 + row] * right.m[column * 4 + k];
            product.m[column * 4 + row] = sum;
        }
    return product;
}

void Matrix::translate(float x, float y, float z)
{
    // Only the last column changes: after a scaling by 2, translating x by 3 adds 6 to m[12].
    for (int row = 0; row < 4; ++row) {
        float sum = 0;
        sum += m[row] * x;
        sum += m[4 + row] * y;
        sum += m[8 + row] * z;
        sum += m[12 + row];
        m[12 + row] = sum;
    }
}

void Matrix::scale(float x, float y, float z)
{
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
}

// out must not overlap in, since out[0] is written before the later rows read in[0].
void Matrix::transform(const float in[3], float out[3]) const
{
    for (int row = 0; row < 3; ++row)
        out[row] = m[row] * in[0] + m[4 + row] * in[1] + m[8 + row] * in[2] + m[12 + row];
}

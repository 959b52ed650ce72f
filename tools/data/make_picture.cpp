// make-picture: draws the show's picture, a stylised devil-goat head on a dark emblem, and writes it
// as an 8-bit RGBA PNG. Every shape is a signed distance field, antialiased by its distance to the edge.
// The show adds the picture's RGB into a canvas every frame, so empty areas stay RGB 0 and colours stay
// moderate: the piled-up sums then cycle through colours instead of turning to noise at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_writer/png_chunks.h"
#include "write_file.h"

namespace {

const int kSize = 256;
const double kPi = 3.14159265358979323846;

struct Vec {
    double x, y;
};

struct Color {
    double r, g, b;
};

// A premultiplied colour with its coverage, the result of compositing the layers over nothing.
struct Paint {
    double r = 0, g = 0, b = 0, a = 0;
};

// Where a point lies along the horn: its distance to the horn's edge, the position t from base (0) to
// tip (1) of the nearest part and the horn's radius there.
struct HornHit {
    double d, t, radius;
};

// Difference of two points.
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y};
}

// Sum of two vectors.
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y};
}

// Vector scaled by s.
Vec operator*(Vec a, double s)
{
    return {a.x * s, a.y * s};
}

// Dot product.
double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y;
}

// Length of a vector.
double length(Vec a)
{
    return std::sqrt(dot(a, a));
}

// Clamps v into [lo, hi].
double clamp(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

// Linear blend from a (k = 0) to b (k = 1).
double mix(double a, double b, double k)
{
    return a + (b - a) * k;
}

// Colour blend from a (k = 0) to b (k = 1).
Color mix(Color a, Color b, double k)
{
    return {mix(a.r, b.r, k), mix(a.g, b.g, k), mix(a.b, b.b, k)};
}

// Colour scaled by s.
Color scale(Color c, double s)
{
    return {c.r * s, c.g * s, c.b * s};
}

// Hermite step from 0 at e0 to 1 at e1.
double smoothstep(double e0, double e1, double v)
{
    double k = clamp((v - e0) / (e1 - e0), 0.0, 1.0);
    return k * k * (3.0 - 2.0 * k);
}

// Polynomial smooth minimum: a union of two shapes with a fillet of about k pixels.
double smooth_min(double a, double b, double k)
{
    double h = clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}

// Coverage of a pixel by a shape at signed distance d (pixels): a one-pixel ramp across the edge.
double coverage(double d)
{
    return clamp(0.5 - d, 0.0, 1.0);
}

// Signed distance to a capsule whose radius runs from r0 at a to r1 at b.
double tapered_capsule(Vec p, Vec a, Vec b, double r0, double r1)
{
    Vec pa = p - a, ba = b - a;
    double h = clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0);
    return length(pa - ba * h) - mix(r0, r1, h);
}

// Approximate signed distance to an ellipse with radii (rx, ry), turned by angle (radians).
double ellipse(Vec p, Vec centre, double rx, double ry, double angle)
{
    Vec q = p - centre;
    double c = std::cos(angle), s = std::sin(angle);
    Vec local = {c * q.x + s * q.y, -s * q.x + c * q.y};
    double k0 = length({local.x / rx, local.y / ry});
    double k1 = length({local.x / (rx * rx), local.y / (ry * ry)});
    return k0 * (k0 - 1.0) / k1;
}

// Composites a colour with the given coverage over what the pixel holds.
void paint_over(Paint& dst, Color c, double cover)
{
    dst.r = c.r * cover + dst.r * (1.0 - cover);
    dst.g = c.g * cover + dst.g * (1.0 - cover);
    dst.b = c.b * cover + dst.b * (1.0 - cover);
    dst.a = cover + dst.a * (1.0 - cover);
}

// Adds light (a glow) onto the pixel; it counts as coverage in proportion to its strength.
void paint_add(Paint& dst, Color c, double strength)
{
    dst.r += c.r * strength;
    dst.g += c.g * strength;
    dst.b += c.b * strength;
    dst.a = std::max(dst.a, clamp(strength, 0.0, 1.0));
}

// Point t (0 at the base, 1 at the tip) on the right horn's centre line: an inward spiral that rises
// from the skull, rolls outward over the top and curls down and back in.
Vec horn_point(double t)
{
    const Vec curl_centre = {71.0, -52.0};
    const double start_angle = kPi, turns = 1.35, start_radius = 44.0, shrink = 0.78;
    double angle = start_angle + t * turns * 2.0 * kPi;
    double radius = start_radius * (1.0 - shrink * t);
    return curl_centre + Vec{std::cos(angle), std::sin(angle)} * radius;
}

// Horn thickness (radius in pixels) at t: heavy at the base, thin at the tip.
double horn_radius(double t)
{
    return mix(15.0, 2.0, std::pow(t, 0.8));
}

// Distance from p to the right horn, built of short tapered segments along its centre line.
HornHit right_horn(Vec p)
{
    const int segments = 180;
    HornHit best = {1e9, 0.0, 1.0};
    Vec a = horn_point(0.0);
    for (int i = 0; i < segments; ++i) {
        double t0 = double(i) / segments, t1 = double(i + 1) / segments;
        Vec b = horn_point(t1);
        double d = tapered_capsule(p, a, b, horn_radius(t0), horn_radius(t1));
        if (d < best.d) {
            Vec ba = b - a;
            double h = clamp(dot(p - a, ba) / dot(ba, ba), 0.0, 1.0);
            best = {d, mix(t0, t1, h), mix(horn_radius(t0), horn_radius(t1), h)};
        }
        a = b;
    }
    return best;
}

// Signed distance to an inverted five-pointed star drawn as thin lines, inscribed in radius r.
double star_lines(Vec p, double r)
{
    Vec corners[5];
    for (int k = 0; k < 5; ++k) {
        double angle = kPi / 2.0 + k * 2.0 * kPi / 5.0; // first point straight down (y grows down)
        corners[k] = {r * std::cos(angle), r * std::sin(angle)};
    }
    double d = 1e9;
    for (int k = 0; k < 5; ++k)
        d = std::min(d, tapered_capsule(p, corners[k], corners[(k + 2) % 5], 1.3, 1.3));
    return d;
}

// The emblem behind the head: a double ring around a faint star.
void draw_emblem(Paint& px, Vec p)
{
    double ring = std::abs(length(p) - 117.0) - 2.4;
    double inner_ring = std::abs(length(p) - 109.0) - 0.9;
    paint_over(px, {26, 5, 9}, coverage(star_lines(p, 109.0)));
    paint_over(px, {44, 8, 14}, coverage(inner_ring));
    paint_over(px, {66, 12, 18}, coverage(ring));
}

// Both horns (the picture is mirror-symmetric), ridged across and rounded by their thickness.
void draw_horns(Paint& px, Vec p)
{
    HornHit h = right_horn({std::abs(p.x), p.y});
    if (h.d > 1.0)
        return;
    double depth = clamp(-h.d / h.radius, 0.0, 1.0);
    double roundness = std::sqrt(depth);
    double grooves = std::pow(0.5 + 0.5 * std::cos(h.t * 2.0 * kPi * 17.0), 8.0);
    Color bone = mix(Color{62, 48, 34}, Color{96, 84, 60}, h.t);
    Color shade = scale(bone, (0.45 + 0.55 * roundness) * (1.0 - 0.45 * grooves));
    paint_over(px, shade, coverage(h.d));
}

// Signed distance to the head: a broad skull merged into a long muzzle that narrows to the chin.
double head_distance(Vec p)
{
    double skull = ellipse(p, {0, -32}, 40.0, 34.0, 0.0);
    double muzzle = tapered_capsule(p, {0, -14}, {0, 66}, 31.0, 14.0);
    double cheeks = ellipse({std::abs(p.x), p.y}, {22, 4}, 16.0, 22.0, 0.25);
    return smooth_min(smooth_min(skull, muzzle, 8.0), cheeks, 6.0);
}

// The pointed ears, sticking out sideways from under the horns.
void draw_ears(Paint& px, Vec p)
{
    Vec q = {std::abs(p.x), p.y};
    double ear = tapered_capsule(q, {36, -18}, {80, -4}, 10.0, 1.5);
    double inner = tapered_capsule(q, {40, -17}, {72, -6}, 5.0, 0.8);
    paint_over(px, {52, 12, 20}, coverage(ear));
    paint_over(px, {22, 4, 10}, coverage(inner));
}

// The long face: dark crimson, lighter along the ridge of the nose and darker towards the rim.
void draw_face(Paint& px, Vec p)
{
    double d = head_distance(p);
    if (d > 1.0)
        return;
    double inside = smoothstep(0.0, 14.0, -d);
    Color face = mix(Color{26, 5, 12}, Color{70, 18, 28}, inside);
    double ridge =
        std::exp(-p.x * p.x / 60.0) * smoothstep(-20.0, 10.0, p.y) * (1.0 - smoothstep(50.0, 66.0, p.y));
    face = mix(face, Color{92, 30, 36}, 0.6 * ridge);
    paint_over(px, face, coverage(d));
}

// Frowning brows, sunken eye sockets and the narrow glowing eyes with their halo.
void draw_eyes(Paint& px, Vec p)
{
    Vec q = {std::abs(p.x), p.y};
    const double slant = -0.38; // outer corners raised
    double socket = ellipse(q, {18, -18}, 17.0, 8.0, slant);
    paint_over(px, {16, 2, 8}, 0.85 * coverage(socket) * smoothstep(4.0, -6.0, socket));
    double brow = tapered_capsule(q, {4, -27}, {34, -36}, 3.5, 1.5);
    paint_over(px, {20, 3, 8}, coverage(brow));
    double eye = ellipse(q, {18, -18}, 13.0, 3.0, slant);
    if (eye > 0.0)
        paint_add(px, {86, 34, 0}, 0.9 * std::exp(-eye / 4.0));
    Color hot = mix(Color{190, 70, 8}, Color{250, 220, 110}, smoothstep(0.0, 2.5, -eye));
    paint_over(px, hot, coverage(eye));
}

// Nostrils and a thin mouth line near the end of the muzzle.
void draw_muzzle_details(Paint& px, Vec p)
{
    Vec q = {std::abs(p.x), p.y};
    double nostril = ellipse(q, {6.5, 56}, 3.6, 2.2, 0.5);
    paint_over(px, {8, 1, 4}, coverage(nostril));
    double mouth = tapered_capsule(q, {0, 65}, {9, 68}, 1.0, 0.6);
    paint_over(px, {14, 2, 6}, coverage(mouth));
}

// The goatee hanging from the chin, streaked into strands.
void draw_goatee(Paint& px, Vec p)
{
    double beard = tapered_capsule(p, {0, 80}, {0, 123}, 12.0, 1.5);
    if (beard > 1.0)
        return;
    double half_width = mix(12.0, 1.5, clamp((p.y - 80.0) / 43.0, 0.0, 1.0));
    double strands = 0.6 + 0.4 * std::cos(p.x / half_width * 2.5 * kPi); // strands converge on the tip
    Color hair = scale(mix(Color{40, 32, 52}, Color{58, 50, 70}, smoothstep(70.0, 120.0, p.y)), strands);
    paint_over(px, hair, coverage(beard));
}

// The glowing mark in the middle of the forehead.
void draw_forehead_mark(Paint& px, Vec p)
{
    double diamond = (std::abs(p.x) / 6.0 + std::abs(p.y + 44.0) / 10.0 - 1.0) * 4.0;
    if (diamond > 0.0)
        paint_add(px, {40, 8, 4}, 0.7 * std::exp(-diamond / 3.0));
    paint_over(px, {150, 40, 20}, coverage(diamond));
}

// The picture at one pixel, p measured in pixels from the picture's centre (y down).
Paint shade_pixel(Vec p)
{
    Paint px;
    draw_emblem(px, p);
    draw_horns(px, p);
    draw_ears(px, p);
    draw_face(px, p);
    draw_eyes(px, p);
    draw_forehead_mark(px, p);
    draw_goatee(px, p);
    draw_muzzle_details(px, p);
    return px;
}

// One colour channel as a byte, rounded to nearest.
uint8_t to_byte(double v)
{
    return uint8_t(clamp(std::lround(v), 0L, 255L));
}

// Renders the whole picture as rows of RGBA bytes. Empty pixels are exactly 0 in every channel.
std::vector<uint8_t> render_picture()
{
    std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            Paint px = shade_pixel({x + 0.5 - kSize / 2, y + 0.5 - kSize / 2});
            uint8_t* out = &rgba[(size_t(y) * kSize + x) * 4];
            out[0] = to_byte(px.r);
            out[1] = to_byte(px.g);
            out[2] = to_byte(px.b);
            out[3] = (out[0] | out[1] | out[2]) ? std::max<uint8_t>(to_byte(px.a * 255.0), 1) : 0;
        }
    }
    return rgba;
}

// Encodes RGBA rows as a PNG file (colour type 6, filter "none" on every row,
// zlib's best compression); empty when zlib fails.
std::vector<uint8_t> encode_png(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        auto row = rgba.begin() + size_t(y) * width * 4;
        raw.insert(raw.end(), row, row + size_t(width) * 4);
    }
    const int depth = 8, colour_type_rgba = 6, best_compression = 9;
    try {
        return png_from_rows(width, height, depth, colour_type_rgba, raw, best_compression);
    } catch (const std::runtime_error&) {
        return {};
    }
}

} // namespace

// Usage: make-picture OUTPUT.png
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> png = encode_png(render_picture(), kSize, kSize);
    if (png.empty()) {
        std::fprintf(stderr, "make-picture: compressing the image failed\n");
        return 1;
    }
    if (!write_file(argv[1], png)) {
        std::fprintf(stderr, "make-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

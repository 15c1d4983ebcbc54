/*
 * Cuts a segment to the square within kCoordinateLimit of the origin and caps its width before
 * Cairo sees it. Stroke2D calls FitLine, which checks the width and has ClipToLimit cut the ends;
 * false from either means nothing is drawn. The arguments change only on success.
 */
#include "Cairo2D.h"

namespace host::render {

bool ClipToLimit(double& x0, double& y0, double& x1, double& y1) {
    if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) {
        return false;
    }
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + kCoordinateLimit, kCoordinateLimit - x0, y0 + kCoordinateLimit,
                         kCoordinateLimit - y0};
    // t0 and t1 bound the part still inside, as fractions of the segment. From x0 = -300000 to x1
    // = 100000, the left side gives t = -200000 / -400000 = 0.5, so x0 becomes -100000.
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
        } else {
            const double t = q[i] / p[i];
            if (p[i] < 0.0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    if (t0 > t1) {
        return false;
    }
    // Ends from far beyond the square lose precision in the cut: keep them within it.
    const double sx = x0, sy = y0;
    // The second end is also measured from the old start, hence the copies taken before x0 and y0
    // are overwritten.
    x0 = std::clamp(sx + t0 * dx, -kCoordinateLimit, kCoordinateLimit);
    y0 = std::clamp(sy + t0 * dy, -kCoordinateLimit, kCoordinateLimit);
    x1 = std::clamp(sx + t1 * dx, -kCoordinateLimit, kCoordinateLimit);
    y1 = std::clamp(sy + t1 * dy, -kCoordinateLimit, kCoordinateLimit);
    return true;
}

bool FitLine(double& x0, double& y0, double& x1, double& y1, double& width) {
    if (!Finite(width) || width <= 0.0 || !ClipToLimit(x0, y0, x1, y1)) {
        return false;
    }
    width = std::min(width, kWidthLimit);
    return true;
}

void Stroke2D(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
    if (!FitLine(x0, y0, x1, y1, width)) {
        return;
    }
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

} // namespace host::render

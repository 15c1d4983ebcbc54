/*
 * Builds a camera's frustum from its position, rotation and field of view, and tests points
 * against it. ViewVolumeFor turns the rotation into a quaternion, rotates the three unit axes with
 * it, sets corners around the centres of the far and near rectangles, and hands corner triples to
 * PlaneFromPoints. ContainsPoint then reads the planes alone. The corner list in ViewVolumeFor,
 * the Corner enum and kPlaneCorners have to agree in order, or planes come out of the wrong
 * corners.
 */
#include "ViewVolume.h"

#include "Vectors.h"

#include <cmath>

namespace tactora {

namespace {

// The Hamilton product, which does not commute: RotateVector needs q on the left of the vector and
// the conjugate on the right.
Quat Multiply(Quat a, Quat b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// b is the corner both edges start from in PlaneFromPoints; swapping a and c would turn the normal
// outwards.
struct CornerTriple {
    Corner a, b, c;
};

// The corners each plane is built from, in plane order.
constexpr CornerTriple kPlaneCorners[6] = {
    {kFarTopLeft, kFarTopRight, kNearTopLeft},           // top
    {kFarBottomRight, kFarBottomLeft, kNearBottomRight}, // bottom
    {kFarTopLeft, kNearTopLeft, kFarBottomLeft},         // left
    {kNearTopRight, kFarTopRight, kNearBottomRight},     // right
    {kNearTopLeft, kNearTopRight, kNearBottomLeft},      // near
    {kFarTopRight, kFarTopLeft, kFarBottomRight},        // far
};

} // namespace

Quat RotatorToQuat(Rotator rotation) {
    // Half angles, since q and its conjugate each contribute half the turn. A yaw of 16384, a
    // quarter turn, gives about 0.7854 here and z = w = 0.7071, which takes +X to +Y.
    const float pitch = static_cast<float>(rotation.Pitch) * kHalfRadiansPerUnit;
    const float yaw = static_cast<float>(rotation.Yaw) * kHalfRadiansPerUnit;
    const float roll = static_cast<float>(rotation.Roll) * kHalfRadiansPerUnit;
    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    return {cr * sp * sy - sr * cp * cy, -cr * sp * cy - sr * cp * sy, cr * cp * sy - sr * sp * cy,
            cr * cp * cy + sr * sp * sy};
}

Vector RotateVector(Quat q, Vector v) {
    const Quat conjugate{-q.x, -q.y, -q.z, q.w};
    const Quat rotated = Multiply(Multiply(q, {v.X, v.Y, v.Z, 0.0f}), conjugate);
    return {rotated.x, rotated.y, rotated.z};
}

// Points on one line give a zero cross product and so a NaN normal, which ContainsPoint rejects. A
// near distance of 0 does this to the near plane, as its corners all fall on the eye.
Plane PlaneFromPoints(Vector a, Vector b, Vector c) {
    const Vector m = Cross(Subtract(a, b), Subtract(c, b));
    const Vector n = Divide(m, Length(m));
    return {n, -Dot(n, b)};
}

ViewVolume ViewVolumeFor(Vector eye, Rotator rotation, float fovDegrees, Vector2 canvasSize,
                         float nearDistance, float farDistance) {
    const Quat q = RotatorToQuat(rotation);
    const Vector forward = Normalize(RotateVector(q, {1.0f, 0.0f, 0.0f}));
    const Vector right = Normalize(RotateVector(q, {0.0f, 1.0f, 0.0f}));
    const Vector up = Normalize(RotateVector(q, {0.0f, 0.0f, 1.0f}));

    const float aspect = static_cast<float>(canvasSize.X) / static_cast<float>(canvasSize.Y);
    // The field of view spans the canvas width.
    const float k = std::tan(fovDegrees * 0.5f * kRadiansPerDegree);
    // At 90 degrees k is about 1, so a far distance of 1000 on a 1600 by 800 canvas gives a far
    // face 2000 wide and 1000 high.
    const float farWidth = 2.0f * k * farDistance;
    const float farHeight = farWidth / aspect;
    const float nearWidth = 2.0f * k * nearDistance;
    const float nearHeight = nearWidth / aspect;

    const Vector farCentre = Add(eye, Scale(forward, farDistance));
    const Vector nearCentre = Add(eye, Scale(forward, nearDistance));
    const Vector farUp = Scale(Scale(up, farHeight), 0.5f);
    const Vector farRight = Scale(Scale(right, farWidth), 0.5f);
    const Vector nearUp = Scale(Scale(up, nearHeight), 0.5f);
    const Vector nearRight = Scale(Scale(right, nearWidth), 0.5f);

    ViewVolume volume;
    volume.corners = {
        Subtract(Add(farCentre, farUp), farRight),
        Add(Add(farCentre, farUp), farRight),
        Add(Subtract(farCentre, farUp), farRight),
        Subtract(Subtract(farCentre, farUp), farRight),
        Subtract(Add(nearCentre, nearUp), nearRight),
        Add(Add(nearCentre, nearUp), nearRight),
        Add(Subtract(nearCentre, nearUp), nearRight),
        Subtract(Subtract(nearCentre, nearUp), nearRight),
    };
    for (int i = 0; i < 6; ++i) {
        const CornerTriple& triple = kPlaneCorners[i];
        volume.planes[static_cast<std::size_t>(i)] = PlaneFromPoints(
            volume.corners[triple.a], volume.corners[triple.b], volume.corners[triple.c]);
    }
    return volume;
}

bool ContainsPoint(const ViewVolume& volume, Vector point, float tolerance) {
    for (const Plane& plane : volume.planes) {
        // The normals have unit length, so the tolerance is a distance. PointCoder::Code repeats
        // this sum in the same order to reach the same verdict; change both together.
        const float s = Dot(plane.n, point) + plane.d + tolerance;
        if (!(s > 0.0f)) {
            return false;
        }
    }
    return true;
}

} // namespace tactora

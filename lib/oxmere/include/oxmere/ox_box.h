// Touch tests on solid boxes: oriented boxes given by a corner and three edge vectors, and general
// eight-cornered hexahedra, against each other, against capsules and against spheres. The
// conventions of oxmere/ox_geometry.h hold; the tests here compare without tolerance except where
// they call the functions declared there.
//
// A hexahedron is eight corners: 0-1-2-3 go round one face, 4-5-6-7 round the opposite face, and
// corner i + 4 is joined to corner i. Its faces are 0 (0, 1, 2, 3), 1 (4, 5, 6, 7), 2 (0, 1, 5, 4),
// 3 (2, 3, 7, 6), 4 (0, 3, 7, 4) and 5 (1, 2, 6, 5). Each test splits the faces into triangles of
// its own; the normal of a triangle (a, b, c) is (b - a) x (c - a). When a test's triangle of a face
// has its corners on one line (a zero normal), the face still bounds the solid through its other
// corners: its normal is then the cross product of the face's diagonals, wound as the triangle. A
// face whose four corners lie on one line bounds nothing and is left out.
#pragma once

#include "oxmere/ox_geometry.h"

// The box spanned from corner by the three edge vectors. Its centre is corner + (edge1 + edge2 +
// edge3) / 2, half extent i the length of edge i / 2, and axis i edge i normalised.
struct OxGeomBox {
    ZeVector corner;
    ZeVector edge1, edge2, edge3;
};

// corner, + e1, + e2, + e3, + e1 + e2, + e2 + e3, + e3 + e1, + e1 + e2 + e3, in this order (not the
// hexahedron ring order).
void OxGeomBoxCorners(const OxGeomBox* box, ZeVector out[8]);
// Per-axis maximum and minimum over the box's corners.
void OxGeomBoxBounds(ZeVector* maximum, ZeVector* minimum, const OxGeomBox* box);

// 1 only when the segment from a to b passes through the triangle (meeting its plane at a parameter
// in [1e-4, 1] inside it; distance gets 0). Otherwise 0, and distance (optional) gets an approximate
// distance: the least of the end points' (or, when the segment's line meets the plane within the
// segment, that crossing's) distances from the edges and corners, and the end points' distances
// from the plane where they lie over the triangle; for a segment parallel to the plane, an end
// point's distance from the plane, or the least distance between the segment and the edges.
int OxGeomSegmentTriangleDistance(const ZeVector* a, const ZeVector* b, const OxGeomTriangle* triangle,
                                  float* distance = nullptr);

// Separating-axis test over the two boxes' axes and their nine cross products.
int OxGeomBoxBox(const OxGeomBox* a, const OxGeomBox* b);
// Box axes, then the direction from the box centre to its foot on the capsule's line.
int OxGeomBoxCapsule(const OxGeomBox* box, const OxGeomCapsule* capsule);
int OxGeomBoxSphere(const OxGeomBox* box, const OxGeomSphere* sphere);

// 1 when a corner or an edge midpoint of either lies inside the other; crossing edges with no such
// point inside are not found. Inside means on the non-positive side of the planes of the triangles
// (0, 2, 1), (4, 5, 6), (0, 1, 4), (2, 3, 6), (0, 4, 3), (1, 2, 5): corners 0-1-2-3 must run
// clockwise seen from outside face 0.
int OxGeomHexaHexa(const ZeVector a[8], const ZeVector b[8]);
// A corner within the radius, the centre behind all faces, or a face's foot point inside the face
// within the radius: 1; a face plane farther than the radius: 0; else decided by the first three face
// distances together. Behind a face means on the negative side of its triangle (0, 1, 2), (4, 6, 5),
// (0, 4, 1), (2, 6, 3), (0, 3, 4), (1, 5, 2): corners 0-1-2-3 must run counter-clockwise seen from
// outside face 0, the opposite of OxGeomHexaHexa.
int OxGeomHexaSphere(const ZeVector hexa[8], const OxGeomSphere* sphere);
// The capsule's axis within its radius of one of the twelve face triangles, or its end a inside the
// hexahedron; either winding works. A capsule shorter than 1e-4 is OxGeomHexaSphere at a, and so
// needs that test's winding.
int OxGeomHexaCapsule(const ZeVector hexa[8], const OxGeomCapsule* capsule);

// Inverse of an affine 4x4 matrix for row vectors (translation in the last row).
#pragma once

// Replaces the matrix in place by its affine inverse: the upper 3x3 inverted by cofactors over
// its determinant, the translation row minus the translation times that inverse, the last column
// (0, 0, 0, 1). A matrix whose 3x3 determinant is 0 becomes all zeros. The last column of the
// input is not read.
void LwkInvertAffineMatrix(float* m);

// A small real polynomial of one variable with single-precision coefficients.
//
// The degree is a declared size, not a normalised one: a cubic whose leading coefficient is 0
// is still treated as a cubic. The coefficients (ascending powers, element 0 the constant term)
// live on the framework's work heap and belong to the polynomial; an empty polynomial (degree
// -1) has none. When the work heap is missing or cannot give the array, the polynomial stays
// empty.
//
// Not thread safe. The weighted-tangent evaluation of the key-frame controller is the one
// working use: it solves a cubic time polynomial with FindRoots and evaluates a cubic value
// polynomial at the root.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkPolynomial : public LwkBase {
public:
    // Empty, then SetDegree (degree); a negative degree leaves it empty.
    explicit LwkPolynomial(int degree);
    LwkPolynomial(const LwkPolynomial& other);
    ~LwkPolynomial() override;
    LwkPolynomial& operator=(const LwkPolynomial& other);

    // Nothing when n is the current degree. A negative n empties the polynomial; otherwise the
    // coefficients up to min (old degree, n) are kept and the new ones above them are 0.
    void SetDegree(int n);
    // Empties the polynomial; answers the heap's result of the free (0 when nothing was freed).
    int Clear();
    void Assign(const LwkPolynomial& other);

    int GetDegree() const { return m_degree; }
    // Neither checks i: it must lie in 0 ... degree.
    float* Coefficient(int i) { return &m_coefficients[i]; }
    float GetCoefficient(int i) const { return m_coefficients[i]; }

    // Horner's rule from the leading coefficient; an empty polynomial evaluates to 0.
    float Evaluate(float x) const;
    float operator()(float x) const { return Evaluate(x); }

    // Arithmetic; a missing coefficient counts as 0.
    LwkPolynomial Add(const LwkPolynomial& other) const;      // degree max of the two
    LwkPolynomial Subtract(const LwkPolynomial& other) const; // degree max of the two
    LwkPolynomial Negate() const;
    LwkPolynomial Scale(float x) const;
    static LwkPolynomial ScaledCopy(float x, const LwkPolynomial& source);
    LwkPolynomial Multiply(const LwkPolynomial& other) const; // empty when either is empty
    LwkPolynomial Derivative() const;                         // degree - 1
    LwkPolynomial Reverse() const;                            // c[degree - i]

    // Bisection on [lo, hi] to a residue of 1e-6: answers 1 with the root in *out, or 0 when
    // neither half of the current interval shows a sign change.
    int Bisect(float lo, float hi, float* out) const;
    // Distinct roots found in [lo, hi], written to roots (room for degree entries); 0 when
    // roots is null or the degree is below 1. Quadratics report no roots, so a cubic is searched
    // by one bisection over the whole interval.
    int FindRoots(float lo, float hi, float* roots) const;
    // A positive bound on the roots' magnitudes, from the constant and leading coefficients.
    float RootBound() const;
    int FindAllRoots(float* roots) const;

private:
    int32_t m_degree;      // -1 when empty
    float* m_coefficients; // degree + 1 entries, null when empty
};

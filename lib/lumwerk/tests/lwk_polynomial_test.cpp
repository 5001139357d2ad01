/*
 * Checks polynomials whose coefficients lie lowest power first on the test heap, from storage and
 * copying up to root finding. Poly builds an input and Coeffs reads a result back as a vector, so
 * one comparison covers the degree as well as the values. The fixture's heap must be empty again
 * once a test's locals are gone. Roots get a tolerance where bisection approaches them and exact
 * equality where an end point or split point is itself the answer.
 */
#include "common/lwk_polynomial.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// The degree is one less than the number of coefficients, so Poly({7}) is a constant of degree 0.
// The list runs from the constant term upward: Poly({-0.25f, 1}) is x - 0.25.
LwkPolynomial Poly(std::initializer_list<float> coefficients) {
    LwkPolynomial p(int(coefficients.size()) - 1);
    int i = 0;
    for (float c : coefficients) {
        *p.Coefficient(i++) = c;
    }
    return p;
}

// A degree of -1 skips the loop, so the empty polynomial compares equal to {}. Zeros up to the
// declared degree stay in the result.
std::vector<float> Coeffs(const LwkPolynomial& p) {
    std::vector<float> out;
    for (int i = 0; i <= p.GetDegree(); ++i) {
        out.push_back(p.GetCoefficient(i));
    }
    return out;
}

class LwkPolynomialTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when the polynomials local to it are destroyed but
    // m_heap, a member of the fixture, is still there to be asked.
    void TearDown() override { EXPECT_EQ(m_heap.BytesInUse(), 0u) << "coefficients left on the heap"; }
    lwktest::ScopedHeaps m_heap;
};

TEST_F(LwkPolynomialTest, DegreeChangesKeepTheLowCoefficients) {
    LwkPolynomial p = Poly({1, 2, 3, 4, 5});
    p.SetDegree(2);
    EXPECT_EQ(Coeffs(p), (std::vector<float>{1, 2, 3}));
    // Raising the degree again has to fill with zeros: the 4 and 5 cut off above must not come
    // back.
    p.SetDegree(4);
    EXPECT_EQ(Coeffs(p), (std::vector<float>{1, 2, 3, 0, 0}));
    p.SetDegree(4); // same degree: nothing changes
    EXPECT_EQ(Coeffs(p), (std::vector<float>{1, 2, 3, 0, 0}));

    LwkPolynomial fresh(3);
    EXPECT_EQ(Coeffs(fresh), (std::vector<float>{0, 0, 0, 0}));

    // Degree -1 is the empty polynomial: it evaluates to 0 and has no block for Clear to release.
    LwkPolynomial empty(-1);
    EXPECT_EQ(empty.GetDegree(), -1);
    EXPECT_EQ(empty.Evaluate(3.0f), 0.0f);
    EXPECT_EQ(empty.Clear(), 0);

    // Clear answers what the heap released: the block's payload and header.
    EXPECT_LT(p.Clear(), -int(5 * sizeof(float)));
    EXPECT_EQ(p.GetDegree(), -1);
    // -5 is taken as -1, which keeps degree + 1 usable as the coefficient count.
    p.SetDegree(-5);
    EXPECT_EQ(p.GetDegree(), -1);
}

TEST_F(LwkPolynomialTest, CopiesOwnTheirCoefficients) {
    LwkPolynomial a = Poly({1, -2, 3});
    // The write through b that follows shows whether the copy has a block of its own; a shared one
    // would turn the first coefficient of a into 9.
    LwkPolynomial b(a);
    *b.Coefficient(0) = 9;
    EXPECT_EQ(Coeffs(a), (std::vector<float>{1, -2, 3}));
    EXPECT_EQ(Coeffs(b), (std::vector<float>{9, -2, 3}));

    // Starts with six coefficients, so the assignment has to replace a larger block and lower the
    // degree from 5 to 2.
    LwkPolynomial c(5);
    c = a;
    EXPECT_EQ(Coeffs(c), Coeffs(a));
    c.Assign(c); // self-assignment changes nothing
    EXPECT_EQ(Coeffs(c), Coeffs(a));
    c = LwkPolynomial(-1);
    EXPECT_EQ(c.GetDegree(), -1);
    EXPECT_EQ(c.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
}

TEST_F(LwkPolynomialTest, EvaluatesByHorner) {
    LwkPolynomial p = Poly({1, 2, 3, 4, 5});
    // The terms are 1, 2 * 2, 3 * 4, 4 * 8 and 5 * 16. Exact comparison is sound because these
    // small integers are represented exactly in a float.
    EXPECT_EQ(p.Evaluate(2.0f), 1 + 4 + 12 + 32 + 80);
    EXPECT_EQ(p(-1.0f), 1 - 2 + 3 - 4 + 5);
    EXPECT_EQ(Poly({7})(123.0f), 7.0f);
    // A declared cubic with a zero leading coefficient is still evaluated as one.
    EXPECT_EQ(Poly({1, 1, 0, 0})(3.0f), 4.0f);
}

TEST_F(LwkPolynomialTest, Arithmetic) {
    const LwkPolynomial a = Poly({1, 2, 3});
    // Of higher degree than a, so sums and differences must carry on past the shorter operand in
    // either order: a - b ends in 0 - 4 and 0 - 0.5.
    const LwkPolynomial b = Poly({-1, 0, 1, 4, 0.5f});
    struct Case {
        const char* what;
        // Held by value, so the results stay on the test heap until cases leaves scope at the end
        // of the body, before TearDown counts.
        LwkPolynomial result;
        std::vector<float> expected;
    } cases[] = {
        {"a + b", a.Add(b), {0, 2, 4, 4, 0.5f}},
        {"b + a", b.Add(a), {0, 2, 4, 4, 0.5f}},
        {"a - b", a.Subtract(b), {2, 2, 2, -4, -0.5f}},
        {"-a", a.Negate(), {-1, -2, -3}},
        {"a x 2", a.Scale(2), {2, 4, 6}},
        {"b x -1 copy", LwkPolynomial::ScaledCopy(-1, b), {1, 0, -1, -4, -0.5f}},
        {"a x (1 + x)", a.Multiply(Poly({1, 1})), {1, 3, 5, 3}},
        {"a'", a.Derivative(), {2, 6}},
        {"b'", b.Derivative(), {0, 2, 12, 2}},
        {"constant'", Poly({5}).Derivative(), {}},
        {"reverse a", a.Reverse(), {3, 2, 1}},
        {"a x empty", a.Multiply(LwkPolynomial(-1)), {}},
        {"empty + a", LwkPolynomial(-1).Add(a), {1, 2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Coeffs(c.result), c.expected) << c.what;
        EXPECT_EQ(c.result.GetDegree(), int(c.expected.size()) - 1) << c.what;
    }
}

TEST_F(LwkPolynomialTest, BisectionStopsAtSmallResidues) {
    float root = -1;
    // |f(lo)| within the tolerance answers lo itself; likewise hi.
    EXPECT_EQ(Poly({-0.25f, 1}).Bisect(0.2500005f, 1.0f, &root), 1);
    // x - 0.25 is about 5e-7 there, near enough to zero for lo to be returned unchanged.
    EXPECT_EQ(root, 0.2500005f);
    EXPECT_EQ(Poly({-1, 1}).Bisect(0.0f, 1.0f, &root), 1);
    EXPECT_EQ(root, 1.0f);

    // The ends give -0.3 and 0.7, opposite signs and both far from zero, so this interval really
    // has to be halved.
    EXPECT_EQ(Poly({-0.3f, 1}).Bisect(0.0f, 1.0f, &root), 1);
    EXPECT_NEAR(root, 0.3f, 1e-5f);
    // No sign change: nothing found.
    EXPECT_EQ(Poly({1, 0, 1}).Bisect(-1.0f, 1.0f, &root), 0);

    // An interval narrower than e^-6 gets no halving from the budget, yet still answers its
    // midpoint rather than leaving the output unwritten.
    root = -1;
    // The steep slope gives -0.1 and 0.1 at the ends, so neither end counts as a root although the
    // interval is just 0.0002 wide.
    EXPECT_EQ(Poly({-250, 1000}).Bisect(0.2499f, 0.2501f, &root), 1);
    EXPECT_FLOAT_EQ(root, 0.25f);
}

TEST_F(LwkPolynomialTest, RootsOnAnInterval) {
    float roots[4] = {-1, -1, -1, -1};
    EXPECT_EQ(Poly({-1, 0, 0, 0}).FindRoots(0, 1, roots), 0);
    ASSERT_EQ(Poly({-0.25f, 1, 0, 0}).FindRoots(0, 1, roots), 1);
    EXPECT_NEAR(roots[0], 0.25f, 1e-6f);
    ASSERT_EQ(Poly({-0.75f, 1}).FindRoots(0, 1, roots), 1);
    EXPECT_NEAR(roots[0], 0.75f, 1e-5f);

    // Quadratics report no roots, even (x - 0.5)^2 - 0.01.
    EXPECT_EQ(Poly({0.24f, -1, 1}).FindRoots(0, 1, roots), 0);
    // 1 + 2x is 1 and 3 at the ends, so no root is found and the null output is not written.
    EXPECT_EQ(Poly({1, 2}).FindRoots(0, 1, nullptr), 0);
    EXPECT_EQ(Poly({3}).FindRoots(0, 1, roots), 0);

    // A cubic with three roots in the interval: one bisection, one root of the three.
    const LwkPolynomial three = Poly({0.1f, 1}).Multiply(Poly({-0.5f, 1})).Multiply(Poly({-0.9f, 1}));
    // A single bisection over [-1, 1] needs opposite signs at its ends: the product is -0.9 * -1.5
    // * -1.9 = -2.565 at -1 and 1.1 * 0.5 * 0.1 = 0.055 at 1.
    ASSERT_EQ(three(-1.0f) * three(1.0f) < 0, true);
    ASSERT_EQ(three.FindRoots(-1, 1, roots), 1);
    float r = roots[0];
    EXPECT_TRUE(std::fabs(r + 0.1f) < 1e-5f || std::fabs(r - 0.5f) < 1e-5f || std::fabs(r - 0.9f) < 1e-5f)
        << r;
}

TEST_F(LwkPolynomialTest, QuarticsSplitAtTheirDerivativesRoots) {
    float roots[4] = {};
    // x^4 + 0.75 x^2 - 0.25 = (x^2 - 0.25)(x^2 + 1): the derivative's root 0 splits [-1, 1].
    const LwkPolynomial q = Poly({-0.25f, 0, 0.75f, 0, 1});
    // q is 1.5 at both ends and -0.25 at 0. The whole interval shows no sign change, but each half
    // does, so both roots depend on the split.
    ASSERT_EQ(q.FindRoots(-1, 1, roots), 2);
    EXPECT_NEAR(roots[0], -0.5f, 1e-5f);
    EXPECT_NEAR(roots[1], 0.5f, 1e-5f);
    // (0.75 + 1) / 1; both real roots lie well inside -1.75 to 1.75.
    EXPECT_EQ(q.RootBound(), 1.75f);
    ASSERT_EQ(q.FindAllRoots(roots), 2);
    EXPECT_NEAR(roots[0], -0.5f, 1e-5f);
    EXPECT_NEAR(roots[1], 0.5f, 1e-5f);

    // x^4 + x^2 touches 0 at the split point: both pieces find it, it is reported once.
    ASSERT_EQ(Poly({0, 0, 1, 0, 1}).FindRoots(-1, 1, roots), 1);
    EXPECT_EQ(roots[0], 0.0f);
}

TEST_F(LwkPolynomialTest, RootBoundUsesTheLargerOfTheEndCoefficients) {
    EXPECT_EQ(Poly({4, 1, 0, 2}).RootBound(), 2.0f);    // (|4| + 4) / 4
    EXPECT_EQ(Poly({1, -3, 0, 2}).RootBound(), 2.5f);   // (|-3| + 2) / 2
    EXPECT_EQ(Poly({0.5f, 0, 0, 1}).RootBound(), 1.5f); // (0.5 + 1) / 1
}

} // namespace

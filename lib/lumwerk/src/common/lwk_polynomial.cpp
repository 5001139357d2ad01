/*
 * Implements polynomial storage, arithmetic and root search on float arrays taken from the shared
 * work heap. SetDegree and Clear are where the array and the degree change, and they keep the two
 * in step: degree -1 goes with a null array. The arithmetic methods build a new polynomial of the
 * result's degree and fill it, leaving both operands unchanged. The root search runs from
 * FindAllRoots through FindRoots, which calls itself on the derivative, down to Bisect and
 * Evaluate.
 */
#include "common/lwk_polynomial.h"

#include "common/lwk_heap.h"

#include <cmath>
#include <cstring>

namespace {

// Serves two ends: how near 0 a value must be to count as a root, and how far apart neighbouring
// roots must lie to count as two.
constexpr float kTolerance = 1e-6f;

float* AllocFloats(int count) {
    if (LwkWorkHeap == nullptr) {
        return nullptr;
    }
    return static_cast<float*>(LwkWorkHeap->Alloc(size_t(count) * sizeof(float)));
}

int FreeBlock(void* p) {
    if (p == nullptr || LwkWorkHeap == nullptr) {
        return 0;
    }
    return LwkWorkHeap->Free(p);
}

int MaxInt(int a, int b) {
    return a > b ? a : b;
}

} // namespace

LwkPolynomial::LwkPolynomial(int degree) : m_degree(-1), m_coefficients(nullptr) {
    SetDegree(degree);
}

LwkPolynomial::LwkPolynomial(const LwkPolynomial& other) : LwkBase(), m_degree(-1), m_coefficients(nullptr) {
    // m_degree must already be -1 here, since SetDegree compares with it. If the allocation fails,
    // the copy stays empty and the memcpy is skipped.
    SetDegree(other.m_degree);
    if (other.m_coefficients != nullptr && m_coefficients != nullptr) {
        std::memcpy(m_coefficients, other.m_coefficients, size_t(m_degree + 1) * sizeof(float));
    }
}

LwkPolynomial::~LwkPolynomial() {
    Clear();
}

LwkPolynomial& LwkPolynomial::operator=(const LwkPolynomial& other) {
    Assign(other);
    return *this;
}

void LwkPolynomial::SetDegree(int n) {
    if (n == m_degree) {
        return;
    }
    if (n < 0) {
        Clear();
        return;
    }
    // The new array is taken before the old one is freed because the kept coefficients are copied
    // across. On failure the old ones go too, and the polynomial becomes empty.
    float* fresh = AllocFloats(n + 1);
    if (fresh == nullptr) {
        Clear();
        return;
    }
    int kept = 0;
    if (m_coefficients != nullptr) {
        kept = (m_degree < n ? m_degree : n) + 1;
        std::memcpy(fresh, m_coefficients, size_t(kept) * sizeof(float));
    }
    for (int i = kept; i <= n; ++i) {
        fresh[i] = 0.0f;
    }
    FreeBlock(m_coefficients);
    m_coefficients = fresh;
    m_degree = n;
}

int LwkPolynomial::Clear() {
    int result = FreeBlock(m_coefficients);
    m_coefficients = nullptr;
    m_degree = -1;
    return result;
}

void LwkPolynomial::Assign(const LwkPolynomial& other) {
    if (&other == this) {
        return;
    }
    SetDegree(other.m_degree);
    if (other.m_coefficients != nullptr && m_coefficients != nullptr) {
        std::memcpy(m_coefficients, other.m_coefficients, size_t(m_degree + 1) * sizeof(float));
    }
}

float LwkPolynomial::Evaluate(float x) const {
    if (m_coefficients == nullptr) {
        return 0.0f;
    }
    float sum = 0.0f;
    for (int i = m_degree; i >= 0; --i) {
        sum = sum * x + m_coefficients[i];
    }
    return sum;
}

LwkPolynomial LwkPolynomial::Add(const LwkPolynomial& other) const {
    LwkPolynomial sum(MaxInt(m_degree, other.m_degree));
    for (int i = 0; i <= sum.m_degree && sum.m_coefficients != nullptr; ++i) {
        // An empty operand has degree -1, so this test also keeps its null array from being read.
        float a = i <= m_degree ? m_coefficients[i] : 0.0f;
        float b = i <= other.m_degree ? other.m_coefficients[i] : 0.0f;
        sum.m_coefficients[i] = a + b;
    }
    return LwkPolynomial(sum);
}

LwkPolynomial LwkPolynomial::Subtract(const LwkPolynomial& other) const {
    LwkPolynomial difference(MaxInt(m_degree, other.m_degree));
    for (int i = 0; i <= difference.m_degree && difference.m_coefficients != nullptr; ++i) {
        float a = i <= m_degree ? m_coefficients[i] : 0.0f;
        float b = i <= other.m_degree ? other.m_coefficients[i] : 0.0f;
        difference.m_coefficients[i] = a - b;
    }
    return LwkPolynomial(difference);
}

LwkPolynomial LwkPolynomial::Negate() const {
    return ScaledCopy(-1.0f, *this);
}

LwkPolynomial LwkPolynomial::Scale(float x) const {
    return ScaledCopy(x, *this);
}

LwkPolynomial LwkPolynomial::ScaledCopy(float x, const LwkPolynomial& source) {
    LwkPolynomial result(source.m_degree);
    for (int i = 0; i <= result.m_degree && result.m_coefficients != nullptr; ++i) {
        result.m_coefficients[i] = source.m_coefficients[i] * x;
    }
    return result;
}

LwkPolynomial LwkPolynomial::Multiply(const LwkPolynomial& other) const {
    // Without this test an empty factor and a cubic would give degree -1 + 3 = 2 instead of an
    // empty result.
    if (m_coefficients == nullptr || other.m_coefficients == nullptr) {
        return LwkPolynomial(-1);
    }
    LwkPolynomial product(m_degree + other.m_degree);
    for (int i = 0; i <= m_degree && product.m_coefficients != nullptr; ++i) {
        for (int j = 0; j <= other.m_degree; ++j) {
            // Adds to the zeros SetDegree left: (1 + 2x)(3 + 4x) gives 3, 4 + 6 = 10 and 8.
            product.m_coefficients[i + j] += m_coefficients[i] * other.m_coefficients[j];
        }
    }
    return product;
}

LwkPolynomial LwkPolynomial::Derivative() const {
    // A constant gives degree -1 and an empty polynomial -2; SetDegree makes both results empty. 5
    // + 3x + 2x^2 gives 3 + 4x.
    LwkPolynomial result(m_degree - 1);
    for (int i = 0; i < m_degree && result.m_coefficients != nullptr; ++i) {
        result.m_coefficients[i] = float(i + 1) * m_coefficients[i + 1];
    }
    return result;
}

LwkPolynomial LwkPolynomial::Reverse() const {
    LwkPolynomial result(m_degree);
    for (int i = 0; i <= m_degree && result.m_coefficients != nullptr; ++i) {
        result.m_coefficients[i] = m_coefficients[m_degree - i];
    }
    return result;
}

int LwkPolynomial::Bisect(float lo, float hi, float* out) const {
    static const double inv_ln2 = 1.0 / std::log(2.0);
    float f_lo = Evaluate(lo);
    float f_hi = Evaluate(hi);
    if (std::fabs(f_lo) <= kTolerance) {
        *out = lo;
        return 1;
    }
    if (std::fabs(f_hi) <= kTolerance) {
        *out = hi;
        return 1;
    }
    // Twice the halvings that take the interval below e^-6 of its width; at least one, so that a
    // narrow interval still answers a midpoint.
    double budget = 2.0 * std::ceil((std::log(double(hi - lo)) + 6.0) * inv_ln2);
    // A width of 1 gives 2 * ceil(6 / ln 2) = 18 halvings. A zero width gives minus infinity and a
    // reversed interval NaN; both fail the test and get one pass.
    int iterations = (budget >= 1.0 && budget < 1e6) ? int(budget) : 1;
    for (int n = 0; n < iterations; ++n) {
        float mid = (lo + hi) * 0.5f;
        *out = mid;
        float f_mid = Evaluate(mid);
        if (std::fabs(f_mid) <= kTolerance) {
            return 1;
        }
        if (f_mid * f_lo < 0.0f) {
            hi = mid;
            f_hi = f_mid;
        } else if (f_mid * f_hi < 0.0f) {
            lo = mid;
            f_lo = f_mid;
        } else {
            // *out already holds a midpoint here, so callers must go by the answer and not by
            // *out.
            return 0;
        }
    }
    // Running out of halvings also answers 1, with the last midpoint, whatever residue is left
    // there.
    return 1;
}

int LwkPolynomial::FindRoots(float lo, float hi, float* roots) const {
    if (roots == nullptr || m_degree < 1 || m_coefficients == nullptr) {
        return 0;
    }
    if (m_degree == 1) {
        return Bisect(lo, hi, &roots[0]);
    }
    if (m_degree == 2) {
        return 0;
    }
    // The derivative's roots split the interval into pieces where this polynomial is monotonic.
    int splits = Derivative().FindRoots(lo, hi, roots);
    // roots still holds the split points the loop below reads, so the new roots are gathered
    // apart. For example, x^4 - 1 on [-2, 2] splits at 0, and the pieces [-2, 0] and [0, 2] give
    // -1 and 1.
    float* found = AllocFloats(splits + 1);
    if (found == nullptr) {
        return 0;
    }
    int count = 0;
    float piece_lo = lo;
    for (int k = 0; k <= splits; ++k) {
        float piece_hi = k < splits ? roots[k] : hi;
        float root;
        if (Bisect(piece_lo, piece_hi, &root)) {
            found[count++] = root;
        }
        piece_lo = piece_hi;
    }
    int written = 0;
    if (count > 0) {
        roots[written++] = found[0];
        for (int k = 1; k < count; ++k) {
            // Both pieces beside a split can report a root lying on it, since Bisect accepts end
            // points. Pieces run in order, so such duplicates are neighbours.
            if (std::fabs(found[k] - found[k - 1]) > kTolerance) {
                roots[written++] = found[k];
            }
        }
    }
    FreeBlock(found);
    return written;
}

float LwkPolynomial::RootBound() const {
    if (m_coefficients == nullptr) {
        return 0.0f;
    }
    float a = std::fabs(m_coefficients[0]);
    float b = std::fabs(m_coefficients[m_degree]);
    float lead = b >= a ? b : a;
    float largest = b >= a ? a : b;
    for (int k = 0; k < m_degree; ++k) {
        float term = std::fabs(m_coefficients[k]) + lead;
        if (term > largest) {
            largest = term;
        }
    }
    return largest / lead;
}

int LwkPolynomial::FindAllRoots(float* roots) const {
    float bound = RootBound();
    return FindRoots(-bound, bound, roots);
}

// Solving the node equations of a small network: a x = b by Gaussian
// elimination with partial pivoting, in place, for the board's circuits.
#ifndef PLATFORM_DEVCTL_SRC_DENSE_SOLVE_H
#define PLATFORM_DEVCTL_SRC_DENSE_SOLVE_H

#include <cmath>
#include <complex>
#include <utility>

namespace devsim {

// False when a pivot falls below 1e-30 (the network leaves a node
// undetermined); a and b are spent either way.
template <class T, int N>
bool SolveDense(T (&a)[N][N], T (&b)[N], T (&x)[N]) {
    using std::abs;
    for (int col = 0; col < N; ++col) {
        int piv = col;
        for (int r = col + 1; r < N; ++r) {
            if (abs(a[r][col]) > abs(a[piv][col])) piv = r;
        }
        if (abs(a[piv][col]) < 1e-30) return false;
        std::swap(a[col], a[piv]);
        std::swap(b[col], b[piv]);
        for (int r = col + 1; r < N; ++r) {
            const T f = a[r][col] / a[col][col];
            for (int k = col; k < N; ++k) a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    for (int r = N - 1; r >= 0; --r) {
        T s = b[r];
        for (int k = r + 1; k < N; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return true;
}

}  // namespace devsim

#endif

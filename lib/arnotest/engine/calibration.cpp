// The default calibration record, built from the derived constants and
// the topology when the caller lends none.
#include "engine.h"

extern "C" {

void FillDefaultCalCoeff(ArnoTestContext *ctx) {
    const float *k = ctx->heap->k;
    ArnoCalCoeffs c{};
    c.aLinGain = c.bLinGain = 1.0f;
    c.rLCAS = ctx->termType == QX_TERM_FXS_MOSK ? 72.0f : 0.0f;
    const float diagonal = (k[8] / k[7] + k[8] / k[6]) * 0.5f;
    const float cross = (k[8] / k[7] - k[8] / k[6]) * 0.5f;
    c.K1 = c.K4 = diagonal;
    c.K2 = c.K3 = cross;
    c.vTestCal = 20.0f;
    c.vDiffGain = c.vCMGain = c.vABGain = c.iDiffGain = 1.0f;
    c.cTEmi = ctx->topology->element[7];
    c.cREmi = ctx->topology->element[8];
    ctx->heap->defaultCal = c;
}

}  // extern "C"

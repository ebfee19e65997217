// Test 219, the continuous tone: the line's tone generator plays a tone of
// the caller's frequency at the caller's voltage across a 600 ohm load at
// the line, with the line in the howler state, and the test is done at
// once in its Init: the tone keeps playing afterwards, which is what the
// test is for. The amplitude code takes out the feed path between the
// device's source and the load, from the topology. A tone the device
// refuses once the line state has changed puts the line state back.
#include <cmath>
#include <cstring>

#include "howler_tone.h"
#include "linetest/brix_math.h"
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

constexpr std::size_t kToneBytes = 29, kCadenceBytes = 10;

struct QxtlContToneScratchType {
    uint32_t toneFreqWord;  // 24 bits: freq x 2^24 / 8000
    int16_t toneAmpCode;
    QxProfileDataType tone[kToneBytes];
    QxProfileDataType cadence[kCadenceBytes];
};
using Scratch = QxtlContToneScratchType;

// The tone profile (type QX_LNFG_PROFILE_TONE) whose frequency word
// (bytes 10 to 12) and amplitude (13 and 14) the test fills, and the
// cadence profile (QX_LNFG_PROFILE_TONECAD) of a tone that never stops.
constexpr QxProfileDataType kContToneProfileTemplate[kToneBytes] = {
    0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x01};
constexpr QxProfileDataType kContToneCadenceProfile[kCadenceBytes] = {0x00, 0x03, 0x01, 0x06, 0x02,
                                                                      0x04, 0x00, 0x00, 0x05, 0x01};

constexpr double kPi = 3.141592653589793;
constexpr double kLoadOhms = 600.0;

// The load voltage over the source voltage, into 600 ohm: the source,
// 2 (rFeed + 18) in series, the splitter's capacitance to ground, the
// connection and injection resistances in series, the device's
// capacitance and the load to ground.
float LoadRatio(const BrixTopology &t, float freq) {
    const float w = static_cast<float>(2.0 * kPi * static_cast<double>(freq));
    const float rf = static_cast<float>(2.0 * (static_cast<double>(t.rFeed) + 18.0));
    float rc = static_cast<float>(2.0 * (static_cast<double>(t.rConnect) + t.rInject));
    float cs = t.cSplitter, ci = t.cIVD;
    if (t.versionID == BRIX_TOPOLOGY_VERSION_OLD) rc = cs = ci = 0.0f;
    const float w2 = w * w;
    const double RF = rf, RC = rc, CS = cs, CI = ci;
    const float re = static_cast<float>(RF + kLoadOhms + RC - w2 * kLoadOhms * RF * RC * CS * CI);
    const float im = static_cast<float>(static_cast<double>(w) *
                                        (RF * (RC + kLoadOhms) * CS + kLoadOhms * (rf + rc) * CI));
    const float z =
        static_cast<float>(std::sqrt(static_cast<double>(re) * re + static_cast<double>(im) * im));
    return static_cast<float>(kLoadOhms / z);
}

// The source voltage of full-scale code 32768: 6.4 x sqrt(600 x 10^-2.686).
float FullScaleVolts() {
    const float root = std::sqrt(600.0f * std::pow(10.0f, -2.686f));
    return static_cast<float>(6.4 * static_cast<double>(root));
}

void PatchTone(Scratch &s) {
    std::memcpy(s.tone, kContToneProfileTemplate, sizeof s.tone);
    std::memcpy(s.cadence, kContToneCadenceProfile, sizeof s.cadence);
    s.tone[10] = static_cast<uint8_t>((s.toneFreqWord >> 16) & 0x7Fu);
    s.tone[11] = static_cast<uint8_t>(s.toneFreqWord >> 8);
    s.tone[12] = static_cast<uint8_t>(s.toneFreqWord);
    s.tone[13] = static_cast<uint8_t>(static_cast<uint16_t>(s.toneAmpCode) >> 8);
    s.tone[14] = static_cast<uint8_t>(s.toneAmpCode);
}

}  // namespace

extern "C" {

QxtlStatusType QxtlContToneInit(BrixTestContext *pCtx) {
    const QxtlContToneInputType &in = InputOf<QxtlContToneInputType>(pCtx);
    return QxtlContToneVariableInit(pCtx, in.freq, in.amp);
}

QxtlStatusType QxtlContToneVariableInit(BrixTestContext *pCtx, float freq, float amp) {
    if (freq < 10.0f || freq > 3400.0f || amp < 0.0f || amp > 2.0f)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;

    Scratch &s = TestScratch<Scratch>(pCtx->pHeap);
    float a = amp / (LoadRatio(*pCtx->pTopology, freq) * FullScaleVolts()) * 32768.0f;
    if (a > 32767.0f) a = 32767.0f;
    s.toneAmpCode = ConvertFloatToInt16(a);
    const float f = static_cast<float>(static_cast<double>(freq) * 256.0 * 1024.0 / 125.0);
    s.toneFreqWord = static_cast<uint32_t>(ConvertFloatToFreq24(f));
    PatchTone(s);

    uint32_t lineState = 0;
    if ((st = QxGetLineStateWrapper(pCtx, &lineState)) != QXTL_STATUS_RUNNING) return st;
    st = StartHowlerTone(pCtx, s.tone, s.cadence, lineState);
    return st != QXTL_STATUS_RUNNING ? st : QxtlStatusType{QXTL_STATUS_DONE};
}

QxtlStatusType QxtlContToneHandler(BrixTestContext *, TestEventArg *) {
    return QXTL_STATUS_RUNNING;
}

}  // extern "C"

// The device API's functions, on the stand-in's board.
#include "arno/arno_card.h"
#include "line_circuit.h"
#include "sim.h"
#include "steps.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <optional>

using devsim::Line;
using devsim::Request;
using devsim::S;

namespace {

// Logs one call with its arguments and checks for an injected failure.
class Rec {
  public:
    // A function builds its Rec, asks Injected, checks its arguments and leaves through Done, so a
    // refused call is logged like a successful one. A null context is allowed and leaves the
    // extension at 0 until SetExtension fills it in.
    Rec(const char *fn, const QxLineContext *line, std::vector<uint32_t> args = {}) {
        call_.fn = fn;
        call_.extension = 0;
        call_.args = std::move(args);
        call_.status = 0;
        line_ = devsim::LineOf(line);
        if (line_ != nullptr) {
            call_.extension = line_->cfg.extension;
        }
        // The hooks run before Injected is asked, so a fail rule that a hook adds already counts
        // the present call.
        devsim::RunCallHooks(call_.fn);
    }
    Line *line() const { return line_; }
    // Copies the bytes, so the log does not depend on the caller's buffer afterwards. A null
    // pointer is skipped whatever n says, which lets callers log an argument before they check it;
    // a pointer that is not null must have n readable bytes.
    void Data(const void *p, size_t n) {
        if (p != nullptr) {
            const auto *b = static_cast<const uint8_t *>(p);
            call_.data.assign(b, b + n);
        }
    }
    // For calls that learn the extension from a number or an event instead of a line context.
    // Where the number is an argument it is set before Injected is asked, so that an injected
    // failure is logged under the right extension.
    void SetExtension(uint16_t ext) { call_.extension = ext; }
    // A failure queued for this function, if its turn has come; every call
    // fails while the driver cannot be reached (a refused scenario).
    std::optional<QxStatusType> Injected() {
        // Comes before the rules, so calls made while the board is refused use up none of their
        // counts.
        if (!S().refusal.empty()) {
            return QX_STATUS_FAILURE;
        }
        auto &rules = S().failRules;
        std::optional<QxStatusType> hit;
        for (auto it = rules.begin(); it != rules.end();) {
            // The name is compared first, so a rule counts down only on calls of its own function:
            // with remaining at 3, two calls pass and the third fails. Calls that would be refused
            // for their arguments count too, since the functions ask here before checking them.
            if (it->fn == call_.fn && --it->remaining == 0) {
                // The loop goes on after a hit so that the other rules for this function also
                // count this call. If two run out together, the status of the earlier one is
                // returned and both are erased.
                if (!hit) {
                    hit = it->status;
                }
                it = rules.erase(it);
            } else {
                ++it;
            }
        }
        return hit;
    }
    // Must be reached once on each way out of a function: it adds one to the call count, and a
    // return that bypassed it would leave the call out of both the count and the log. The log
    // itself grows only under forTests, so a long program run does not pile up calls.
    QxStatusType Done(QxStatusType status) {
        call_.status = status;
        ++S().callCounts[call_.fn];
        if (S().forTests) {
            S().calls.push_back(call_);
        }
        return status;
    }

  private:
    devstub::Call call_;
    Line *line_ = nullptr;
};

// A device profile's bytes: the header of four bytes, the fourth giving the
// number of bytes that follow. A caller may name a profile of the device's
// own table by its index (1 to 32, or 99) in place of the profile's
// address: that is kept as the one byte of the index, never read.
constexpr uintptr_t kLastProfileIndex = 99;
// Null gives no bytes, a pointer value from 1 to 99 gives the one byte of that index, and any
// other value is read as an address. The result is a copy, so a stored profile outlives the
// caller's.
std::vector<uint8_t> ProfileBytes(const QxProfileDataType *p) {
    if (p == nullptr) {
        return {};
    }
    const uintptr_t index = reinterpret_cast<uintptr_t>(p);
    if (index <= kLastProfileIndex) {
        return {uint8_t(index)};
    }
    // The length byte does not count the header: a fourth byte of 10 gives 4 + 10 = 14 bytes. The
    // caller's array must be at least that long.
    return std::vector<uint8_t>(p, p + 4 + p[3]);
}

// The board's state changed: keep it for the next program run.
QxStatusType Changed(Rec &r) {
    // Called after the setting has been written, or the file would keep the old value. Calls that
    // are refused return before they get here and leave the file alone.
    devsim::SaveState();
    return r.Done(QX_STATUS_SUCCESS);
}

// A word takes two bytes, so this is the longest low-level read whose answer still fits a result
// buffer of QX_MAX_RESULT_BYTES.
constexpr uint16_t kMaxReadWords = QX_MAX_RESULT_BYTES / 2;

}  // namespace

namespace devsim {

// The valid states form two ranges, and a number between QX_LINE_RINGING_POLREV and
// QX_LINE_STANDBY_POLREV is refused. This rests on the numeric order of the constants, so a state
// added outside the ranges needs a change here.
bool ValidLineState(uint32_t s) {
    return s <= QX_LINE_RINGING_POLREV ||
           (s >= QX_LINE_STANDBY_POLREV && s <= QX_LINE_FXO_RING_GND);
}

// The names are those of the functions that ask Rec::Injected, spelled as they pass them to Rec.
// Keep the two in step when adding a function. QxReadCalFlag and QxMemSet are absent because
// neither asks for an injected failure.
bool IsApiFunction(const std::string &name) {
    static const char *const kNames[] = {
        "KWrapGetLineIdInfo",    "KWrapGetDevLineSummary", "KWrapOpenDevice",    "KWrapOpenLine",
        "KWrapGetEventBlocking", "QxGetResults",           "QxClearResults",     "QxGetDeviceInfo",
        "QxGetLineInfo",         "QxSetRelayState",        "QxSetCalRelayState", "QxSetBatteries",
        "QxSetLineState",        "QxGetLineState",         "QxGetLineStatus",    "QxConfigLine",
        "QxSetOption",           "QxSetLineTone",          "QxStartMeter32Q",    "QxStartMeter",
        "QxInitMeter",           "QxSetCalFlag",           "QxReadTestBuf",      "QxTestLine",
        "QxGetOption",           "QxGetLoopCond",          "QxLowLevelCmd16",    "QxGenTimerCtrl",
    };
    for (const char *n : kNames) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

}  // namespace devsim

extern "C" {

QxStatusType KWrapGetLineIdInfo(uint16_t extension, KWrapLineIdInfo *pInfo) {
    Rec r("KWrapGetLineIdInfo", nullptr, {extension});
    r.SetExtension(extension);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pInfo == nullptr) {
        return r.Done(QX_STATUS_FAILURE);
    }
    // A negative index means that no line has this extension; it has to be ruled out before the
    // cast to unsigned below.
    int i = devsim::LineByExtension(extension);
    if (i < 0) {
        return r.Done(QX_STATUS_INVALID_ARG);  // 3: no such extension
    }
    const auto &c = S().lines[unsigned(i)].cfg;
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->termType = c.termType;
    pInfo->channelId = c.channelId;
    pInfo->deviceId = c.deviceId;
    pInfo->deviceType = c.deviceType;
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType KWrapGetDevLineSummary(KWrapDevLineSummary *pSummary) {
    Rec r("KWrapGetDevLineSummary", nullptr);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pSummary == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    std::memset(pSummary, 0, sizeof *pSummary);
    const auto &lines = S().lines;
    // Lines beyond the capacity of the summary are left out without an error, and numLines gives
    // the number of entries filled in, not the size of the board.
    size_t n = std::min<size_t>(lines.size(), KWRAP_MAX_SUMMARY_LINES);
    pSummary->numLines = uint8_t(n);
    for (size_t i = 0; i < n; ++i) {
        pSummary->lines[i].deviceId = lines[i].cfg.deviceId;
        pSummary->lines[i].channelId = lines[i].cfg.channelId;
        pSummary->lines[i].extension = lines[i].cfg.extension;
    }
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType KWrapOpenDevice(uint32_t deviceId, uint32_t deviceType, uint32_t eventBufferBytes,
                             uint32_t flags, QxDeviceContext *pDevCtx, QxDeviceObject *pDevObj) {
    Rec r("KWrapOpenDevice", nullptr, {deviceId, deviceType, eventBufferBytes, flags});
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pDevCtx == nullptr || pDevObj == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    auto &devs = S().devices;
    for (size_t i = 0; i < devs.size(); ++i) {
        if (devs[i].id == deviceId) {
            // The first device with this id decides: if its type differs the call is refused, and
            // the search does not go on to later entries.
            if (devs[i].type != deviceType) {
                return r.Done(QX_STATUS_INVALID_ARG);
            }
            std::memset(pDevCtx, 0, sizeof *pDevCtx);
            std::memset(pDevObj, 0, sizeof *pDevObj);
            // The context carries a mark and the device's index in S().devices, not a pointer, so
            // the index has to keep meaning the same device for as long as the context is in use.
            pDevCtx->reserved[0] = devsim::kDevMagic;
            pDevCtx->reserved[1] = uint32_t(i);
            return r.Done(QX_STATUS_SUCCESS);
        }
    }
    return r.Done(QX_STATUS_INVALID_ARG);
}

QxStatusType KWrapOpenLine(uint32_t termType, uint8_t channelId, uint16_t extension,
                           QxLineContext *pLineCtx, QxLineObject *pLineObj,
                           QxDeviceContext *pDevCtx) {
    Rec r("KWrapOpenLine", nullptr, {termType, channelId, extension});
    r.SetExtension(extension);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    devsim::Device *dev = devsim::DeviceOf(pDevCtx);
    int i = devsim::LineByExtension(extension);
    if (dev == nullptr || pLineCtx == nullptr || pLineObj == nullptr || i < 0) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    Line &line = S().lines[unsigned(i)];
    // The extension exists, but it must also belong to the device passed in and have the channel
    // and termination type the caller names. A mismatch gives QX_STATUS_INVALID_LINE, which sets
    // it apart from the unknown extension or bad pointer refused above.
    if (&S().devices[line.device] != dev || line.cfg.channelId != channelId ||
        line.cfg.termType != termType) {
        return r.Done(QX_STATUS_INVALID_LINE);
    }
    std::memset(pLineCtx, 0, sizeof *pLineCtx);
    std::memset(pLineObj, 0, sizeof *pLineObj);
    // The line context refers to the caller's device context by pointer, so that one must stay in
    // place while the line is used.
    pLineCtx->pDevCtx = pDevCtx;
    // Mark and line index share one word, so the index must fit in the bits that kLineMagic leaves
    // clear.
    pLineCtx->reserved[0] = devsim::kLineMagic | uint32_t(i);
    line.opened = true;
    return r.Done(QX_STATUS_SUCCESS);
}

bool KWrapGetEventBlocking(uint32_t flags, uint32_t timeoutUs, QxEvent *pEvent, uint32_t numDevs,
                           QxDeviceContext **ppDevCtx) {
    // The scenario's signal comes while the program waits, before the event
    // it names is taken: a handler that waits for events itself finds it
    // still on its way.
    if (const int signal = devsim::TakeSignalBeforeNextEvent()) {
        raise(signal);
    }
    // Built after the signal's handler has returned: device calls made inside the handler are
    // logged, and counted against the fail rules, ahead of this one.
    Rec r("KWrapGetEventBlocking", nullptr, {flags, timeoutUs, numDevs});
    if (auto failure = r.Injected()) {
        r.Done(*failure);
        return false;
    }
    std::vector<unsigned> devs;
    // Contexts that DeviceOf does not recognise are skipped, and the wait goes on with the rest. A
    // null array leaves the list empty, which is refused below.
    for (uint32_t i = 0; ppDevCtx != nullptr && i < numDevs; ++i) {
        if (devsim::Device *d = devsim::DeviceOf(ppDevCtx[i])) {
            // The distance from the start of the vector turns the device pointer into its index,
            // the form NextEvent takes.
            devs.push_back(unsigned(d - S().devices.data()));
        }
    }
    if (pEvent == nullptr || devs.empty()) {
        r.Done(QX_STATUS_INVALID_ARG);
        return false;
    }
    for (unsigned di : devs) {
        devsim::Device &d = S().devices[di];
        // Looks at the devices waited on in this call, not at the whole board. The flag is dropped
        // after the report so that the same neglected results are not reported again at the next
        // wait.
        if (d.resultsPending) {
            devsim::Violation(
                "waited again before the results of the last event were "
                "fetched or cleared");
            d.resultsPending = false;
        }
    }
    bool got = devsim::NextEvent(devs, timeoutUs, pEvent);
    if (got) {
        r.SetExtension(pEvent->lineId);
        r.Data(pEvent, sizeof *pEvent);
    }
    // This function returns a bool, so the logged status is 1 for an event and 0 for none, not a
    // QxStatusType as on the other paths.
    r.Done(got ? 1 : 0);
    return got;
}

QxStatusType QxGetResults(const QxEvent *pEvent, void *pResults) {
    Rec r("QxGetResults", nullptr);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pEvent == nullptr || pResults == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    r.SetExtension(pEvent->lineId);
    for (auto &d : S().devices) {
        // The event's reserved3 holds the token that ties it to the device whose results it
        // announced. Zero stands for no token, so an event with zero there cannot match a device
        // that has been cleared.
        if (d.lastToken != 0 && d.lastToken == pEvent->reserved3 && !d.lastResults.empty()) {
            // The copy is cut at QX_MAX_RESULT_BYTES, the size a caller's buffer must have, while
            // the log receives the full length. Token and bytes stay in place, so fetching again
            // for the same event succeeds until they are cleared or replaced.
            std::memcpy(pResults, d.lastResults.data(),
                        std::min<size_t>(d.lastResults.size(), QX_MAX_RESULT_BYTES));
            d.resultsPending = false;
            r.Data(d.lastResults.data(), d.lastResults.size());
            return r.Done(QX_STATUS_SUCCESS);
        }
    }
    return r.Done(QX_STATUS_FAILURE);  // no results wait for this event
}

QxStatusType QxClearResults(QxDeviceContext *pDevCtx) {
    Rec r("QxClearResults", nullptr);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    devsim::Device *d = devsim::DeviceOf(pDevCtx);
    if (d == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // Clearing the token as well as the flag makes a later QxGetResults for that event fail
    // instead of returning old bytes. With nothing pending the call still succeeds.
    d->resultsPending = false;
    d->lastToken = 0;
    d->lastResults.clear();
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGetDeviceInfo(QxDeviceInfo *pInfo) {
    Rec r("QxGetDeviceInfo", pInfo ? pInfo->pLineCtx : nullptr);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pInfo == nullptr || r.line() == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    const auto &dev = S().devices[r.line()->device];
    // The structure is not zeroed first, as the line identity structure is, because pLineCtx in it
    // is the caller's input.
    pInfo->deviceId = uint16_t(dev.id);
    pInfo->deviceType = dev.type;
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGetLineInfo(QxLineInfo *pInfo) {
    Rec r("QxGetLineInfo", pInfo ? pInfo->pLineCtx : nullptr);
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    if (pInfo == nullptr || r.line() == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    pInfo->channelId = r.line()->cfg.channelId;
    pInfo->termType = r.line()->cfg.termType;
    return r.Done(QX_STATUS_SUCCESS);
}

// ---- synchronous calls ----------------------------------------------------

#define DEVCTL_LINE_CALL(name, ...)            \
    Rec r(name, pLineCtx, {__VA_ARGS__});      \
    if (auto failure = r.Injected()) {         \
        return r.Done(*failure);               \
    }                                          \
    if (r.line() == nullptr) {                 \
        return r.Done(QX_STATUS_INVALID_LINE); \
    }                                          \
    auto &s = r.line()->settings

// DEVCTL_LINE_CALL declares r and s and may return from the function: an injected failure comes
// first, then QX_STATUS_INVALID_LINE for an unknown line context. Code after it can rely on
// r.line() not being null, and s refers to the line's stored settings, so writing to it changes
// the board.
QxStatusType QxSetRelayState(QxLineContext *pLineCtx, uint32_t relayState) {
    DEVCTL_LINE_CALL("QxSetRelayState", relayState);
    if (relayState > QX_RELAY_IDLE) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // Built before the relay state changes and destroyed after Changed has saved and logged, so it
    // spans the whole change. Moved below the assignment, it would be built on the new state.
    devsim::HookWatch hook(r.line());
    s.relayState = relayState;
    return Changed(r);
}

QxStatusType QxSetCalRelayState(QxDeviceContext *pDevCtx, uint32_t calRelayState) {
    Rec r("QxSetCalRelayState", nullptr, {calRelayState});
    if (auto failure = r.Injected()) {
        return r.Done(*failure);
    }
    devsim::Device *d = devsim::DeviceOf(pDevCtx);
    if (d == nullptr || calRelayState > QX_CAL_RELAY_V_CAL_REF_RING_GND) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // This belongs to the device and not to a line's settings, and the call ends without saving
    // the state.
    d->calRelayState = calRelayState;
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxSetBatteries(QxLineContext *pLineCtx, uint32_t mode, const void *pBatteries) {
    DEVCTL_LINE_CALL("QxSetBatteries", mode);
    // Logged before the mode is checked, so a pointer that is not null must have 3 * 2 = 6
    // readable bytes, even when the mode switches the batteries off.
    r.Data(pBatteries, 3 * sizeof(int16_t));
    if (mode == QX_BATT_MODE_EN) {
        if (pBatteries == nullptr) {
            return r.Done(QX_STATUS_INVALID_ARG);
        }
        const auto *b = static_cast<const uint8_t *>(pBatteries);
        s.batteries.assign(b, b + 3 * sizeof(int16_t));
    } else if (mode == QX_BATT_MODE_DIS) {
        s.batteries.clear();
    } else {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // Reached for the two known modes alone, so a refused call leaves both the mode and the stored
    // bytes as they were.
    s.batteryMode = mode;
    return Changed(r);
}

QxStatusType QxSetLineState(QxLineContext *pLineCtx, uint32_t lineState) {
    DEVCTL_LINE_CALL("QxSetLineState", lineState);
    if (!devsim::ValidLineState(lineState)) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    devsim::HookWatch hook(r.line());
    s.lineState = lineState;
    return Changed(r);
}

QxStatusType QxGetLineState(QxLineContext *pLineCtx, uint32_t *pLineState) {
    DEVCTL_LINE_CALL("QxGetLineState");
    if (pLineState == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    *pLineState = s.lineState;
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGetLineStatus(QxLineContext *pLineCtx, uint32_t input, bool *pStatus) {
    DEVCTL_LINE_CALL("QxGetLineStatus", input);
    if (pStatus == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    (void)s;
    // Has to come before the hook is read, so that the answer reflects the model after this
    // update.
    devsim::ApplyHook(unsigned(r.line() - S().lines.data()));
    const auto &m = r.line()->model;
    // The autonomous board's hook detector watches the loop it feeds; a
    // scripted line reports the subscriber's hook as its test set it.
    const bool offHook =
        S().mode == devstub::Mode::Autonomous ? devsim::HookDetectorSeesLoop(*r.line()) : m.offHook;
    *pStatus = (input == QX_INPUT_HOOK || input == QX_INPUT_RAW_HOOK) && offHook;
    // Inputs other than the two hook inputs are not refused: they report false with a success
    // status.
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxConfigLine(QxLineContext *pLineCtx, const QxProfileDataType *pAcProfile,
                          const QxProfileDataType *pDcProfile,
                          const QxProfileDataType *pRingProfile) {
    DEVCTL_LINE_CALL("QxConfigLine", pAcProfile != nullptr, pDcProfile != nullptr,
                     pRingProfile != nullptr);
    std::vector<uint8_t> logged;
    // The log joins the profiles in the order AC, DC, ring, and the three flags among the
    // arguments tell which were given. With no AC profile, a DC profile of 14 bytes and ring index
    // 5, the flags are 0, 1, 1 and the data is 14 + 1 = 15 bytes.
    for (const auto *p : {pAcProfile, pDcProfile, pRingProfile}) {
        auto b = ProfileBytes(p);
        logged.insert(logged.end(), b.begin(), b.end());
    }
    r.Data(logged.data(), logged.size());
    // A null profile leaves the stored one unchanged, so a caller can load one of the three
    // without disturbing the others.
    if (pAcProfile) {
        s.acProfile = ProfileBytes(pAcProfile);
    }
    if (pDcProfile) {
        s.dcProfile = ProfileBytes(pDcProfile);
    }
    if (pRingProfile) {
        s.ringProfile = ProfileBytes(pRingProfile);
    }
    return Changed(r);
}

QxStatusType QxSetOption(QxLineContext *pLineCtx, QxDeviceContext *pDevCtx, uint32_t optionId,
                         const void *pValue) {
    DEVCTL_LINE_CALL("QxSetOption", optionId);
    (void)pDevCtx;
    // The option id fixes how many bytes are read from pValue, and size 0 marks an option the
    // board does not have. That is checked before the pointer, so an unknown option with a null
    // value is reported as unsupported.
    size_t n = devsim::OptionSize(optionId);
    if (n == 0) {
        return r.Done(QX_STATUS_OPTION_NOT_SUPPORTED);
    }
    if (pValue == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    r.Data(pValue, n);
    const auto *b = static_cast<const uint8_t *>(pValue);
    s.options[optionId].assign(b, b + n);
    return Changed(r);
}

QxStatusType QxSetLineTone(QxLineContext *pLineCtx, const QxProfileDataType *pToneProfile,
                           const QxProfileDataType *pCadenceProfile, const void *pExtra) {
    DEVCTL_LINE_CALL("QxSetLineTone", pToneProfile != nullptr, pCadenceProfile != nullptr);
    (void)pExtra;
    // Unlike in QxConfigLine, null is not "keep": it empties the stored profile, so both profiles
    // are replaced at each call.
    s.toneProfile = ProfileBytes(pToneProfile);
    s.cadenceProfile = ProfileBytes(pCadenceProfile);
    // Runs once the new tone is stored and before Changed saves the board.
    devsim::ToneChanged(*r.line(), s.toneProfile);
    std::vector<uint8_t> logged = s.toneProfile;
    logged.insert(logged.end(), s.cadenceProfile.begin(), s.cadenceProfile.end());
    r.Data(logged.data(), logged.size());
    return Changed(r);
}

QxStatusType QxStartMeter32Q(QxLineContext *pLineCtx, uint32_t minDelay, uint32_t onTime,
                             uint32_t offTime, uint16_t numMeters, uint16_t eventRate) {
    DEVCTL_LINE_CALL("QxStartMeter32Q", minDelay, onTime, offTime, numMeters, eventRate);
    (void)s;
    devsim::MeteringPulse(*r.line());
    // The times are scaled by 1000 to microseconds: a delay of 100, 200 on, 300 off and 4 pulses
    // give (100 + 500 * 4) * 1000 = 2,100,000. The call returns at once, and the completion event
    // is posted for that time.
    uint64_t us = (uint64_t(minDelay) + uint64_t(onTime + offTime) * numMeters) * 1000;
    devsim::Post(unsigned(r.line() - S().lines.data()), QX_EVCAT_PROCESS, QX_LINE_EVID_MTR_CMP, 0,
                 0, {}, us);
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxStartMeter(QxLineContext *pLineCtx, uint16_t onTime, uint16_t offTime,
                          uint16_t numMeters) {
    DEVCTL_LINE_CALL("QxStartMeter", onTime, offTime, numMeters);
    (void)s;
    if (devsim::OnArnoCard(*r.line())) {
        // The Arno card's signal stays on until it is stopped: no
        // completion.
        devsim::ArnoMeteringSwitched(*r.line(), numMeters != 0);
        return r.Done(QX_STATUS_SUCCESS);
    }
    devsim::MeteringPulse(*r.line());
    // The 16-bit times are added as int and cannot wrap, and the product is formed in 64 bits: 200
    // on, 800 off and 5 pulses give 5,000,000 microseconds.
    uint64_t us = uint64_t(onTime + offTime) * numMeters * 1000;
    devsim::Post(unsigned(r.line() - S().lines.data()), QX_EVCAT_PROCESS, QX_LINE_EVID_MTR_CMP, 0,
                 0, {}, us);
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxInitMeter(QxLineContext *pLineCtx, const QxProfileDataType *pMeterProfile) {
    DEVCTL_LINE_CALL("QxInitMeter");
    if (pMeterProfile == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // The bytes are stored first, since both the log and MeterProfileLoaded read them from the
    // settings.
    s.meterProfile = ProfileBytes(pMeterProfile);
    r.Data(s.meterProfile.data(), s.meterProfile.size());
    devsim::MeterProfileLoaded(*r.line(), s.meterProfile);
    return Changed(r);
}

// The return value is the flag itself and has no room for an error, so an unknown line reads as
// not calibrated and fail rules are not consulted. The flag is logged in place of a status.
bool QxReadCalFlag(QxLineContext *pLineCtx) {
    Rec r("QxReadCalFlag", pLineCtx);
    bool flag = r.line() != nullptr && r.line()->settings.calFlag;
    r.Done(flag);
    return flag;
}

QxStatusType QxSetCalFlag(QxLineContext *pLineCtx, bool calibrated) {
    DEVCTL_LINE_CALL("QxSetCalFlag", calibrated);
    s.calFlag = calibrated;
    return Changed(r);
}

QxStatusType QxReadTestBuf(QxLineContext *pLineCtx, uint16_t count, int16_t *pBuffer) {
    DEVCTL_LINE_CALL("QxReadTestBuf", count);
    (void)s;
    if (pBuffer == nullptr) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    const std::vector<int16_t> &held = r.line()->memory.testBuffer;
    // Fills all count entries, with zeros past the samples held: a count of 8 with 5 samples held
    // gives 5 samples and 3 zeros. Reading starts at the first sample each time and uses nothing
    // up.
    for (uint16_t i = 0; i < count; ++i) {
        pBuffer[i] = i < held.size() ? held[i] : int16_t(0);
    }
    return r.Done(QX_STATUS_SUCCESS);
}

void *QxMemSet(void *pDest, int value, size_t count) { return std::memset(pDest, value, count); }

// ---- requests answered by an event ------------------------------------------

QxStatusType QxTestLine(QxLineContext *pLineCtx, uint32_t step, const void *pArgs,
                        uint16_t handle) {
    DEVCTL_LINE_CALL("QxTestLine", step, handle);
    (void)s;
    // The record's length depends on the step and on the card the line sits on, and pArgs must
    // have that many bytes unless it is null.
    r.Data(pArgs, devsim::StepArgBytesOn(*r.line(), step));
    // The fields are the kind, line index, handle, the step, option, command or control number,
    // the argument record, the words, the read length and the timer duration. The record is passed
    // as a bare pointer, not copied.
    Request req{Request::Test,
                unsigned(r.line() - S().lines.data()),
                handle,
                step,
                static_cast<const uint8_t *>(pArgs),
                {},
                0,
                0};
    devsim::Answer(req);
    // Saved after the answer is worked out, so that what the step changed on the board is kept.
    // Success here means the request was accepted; the outcome comes as an event.
    devsim::SaveState();
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGetOption(QxLineContext *pLineCtx, QxDeviceContext *pDevCtx, uint32_t optionId,
                         uint16_t handle) {
    DEVCTL_LINE_CALL("QxGetOption", optionId, handle);
    (void)s;
    (void)pDevCtx;
    // The same size test as in QxSetOption, so an option that cannot be set cannot be asked for
    // either, and no event follows the refusal.
    if (devsim::OptionSize(optionId) == 0) {
        return r.Done(QX_STATUS_OPTION_NOT_SUPPORTED);
    }
    Request req{Request::Option,
                unsigned(r.line() - S().lines.data()),
                handle,
                optionId,
                nullptr,
                {},
                0,
                0};
    devsim::Answer(req);
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGetLoopCond(QxLineContext *pLineCtx, uint16_t handle) {
    DEVCTL_LINE_CALL("QxGetLoopCond", handle);
    (void)s;
    Request req{
        Request::LoopCond, unsigned(r.line() - S().lines.data()), handle, 0, nullptr, {}, 0, 0};
    devsim::Answer(req);
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxLowLevelCmd16(QxLineContext *pLineCtx, uint32_t cmdType, const uint16_t *pWords,
                             uint16_t count, uint16_t readLength, uint16_t handle) {
    DEVCTL_LINE_CALL("QxLowLevelCmd16", cmdType, count, readLength, handle);
    (void)s;
    // Logged before the checks below, so a pWords that is not null must have count readable words
    // even if the command is then refused.
    r.Data(pWords, size_t(count) * sizeof(uint16_t));
    // The read length is checked for the two read commands alone; a write may pass any value, zero
    // included.
    bool read = cmdType == QX_LOWLEV_PAGE_RD || cmdType == QX_LOWLEV_MBOX_RD;
    if (cmdType > QX_LOWLEV_MBOX_RD || pWords == nullptr || count == 0 ||
        (read && (readLength == 0 || readLength > kMaxReadWords))) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    Request req{
        Request::LowLevel, unsigned(r.line() - S().lines.data()),         handle,     cmdType,
        nullptr,           std::vector<uint16_t>(pWords, pWords + count), readLength, 0};
    devsim::Answer(req);
    // Low-level commands include writes, so the board is saved after each accepted one, reads
    // among them.
    devsim::SaveState();
    return r.Done(QX_STATUS_SUCCESS);
}

QxStatusType QxGenTimerCtrl(QxLineContext *pLineCtx, uint32_t ctrl, uint32_t duration,
                            uint16_t handle) {
    DEVCTL_LINE_CALL("QxGenTimerCtrl", ctrl, duration, handle);
    (void)s;
    if (ctrl != QX_GEN_TIMER_START && ctrl != QX_GEN_TIMER_CANCEL) {
        return r.Done(QX_STATUS_INVALID_ARG);
    }
    // The duration travels in the last field, which the other kinds of request set to 0. It is
    // passed on for a cancel as well as for a start.
    Request req{Request::Timer, unsigned(r.line() - S().lines.data()), handle, ctrl, nullptr, {}, 0,
                duration};
    devsim::Answer(req);
    return r.Done(QX_STATUS_SUCCESS);
}

}  // extern "C"

// Fuzz target: the test library's handling of device answers.
//
// A test chosen by the input, from every enabled row of the test table (so
// that a test added later joins without an edit), runs on a line of the
// device API's scripted stand-in, reset for every run. The caller's records
// lie in fenced areas. Between the device and the library sits the caller's
// event loop, and the input says, event by event, what happens to the
// device's answer: it passes, its result bytes, test status, event data or
// handle change, it is dropped or comes twice, an event no request asked for
// comes before it (of the test's line or another), or the test is aborted.
// A run still waiting when the input ends, or when no event comes, is
// aborted; an abort is fed the device's own answers to its end.
//
// Input: the test (byte 0), the settings (byte 1), the input record (64
// bytes; for a test whose record holds the address of something the caller
// lends, kLentFields, the bytes choosing and making what is lent there: an
// earlier test's results, a sample buffer or a profile), the topology and
// calibration records when
// the settings take them from the input (84 bytes each), then one operation
// per event (below).
//
// Checks:
// - nothing is written outside the caller's records (an event's result
//   data included; a lent sample buffer is written within its size), and
//   neither the input record, an earlier test's results, a lent profile,
//   the topology nor the calibration record is written at all (but by the
//   calibration test, which writes its new record there);
// - every status is one of the library's; once a test has ended, the
//   events of its line that still come repeat its final status (until an
//   event of another line, which the dispatch records as RUNNING);
// - the library keeps to the device API's rules;
// - after an abort of a running test fed to its end, every setting the
//   test changed on the device was given back, but what the restore
//   machine does not undo (CheckGivenBack). This holds on a truthful device, whose
//   answers report its settings and the outcome of its changes as they
//   are: the settings byte chooses whether the input may also change the
//   answers that read a setting (option and register reads) and those that
//   report a change (register writes, the steps that change the device);
//   when it may, the settings are not compared.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devctl_stub.h"
#include "engine_internal.h"
#include "fuzz_support.h"
#include "linetest/brixtest.h"
#include "steps.h"
#include "table.h"

namespace {

constexpr uint16_t kExt = 1;       // the test's line
constexpr uint16_t kOtherExt = 2;  // another line of its device
constexpr uint16_t kHandle = 0x1234;
constexpr size_t kInputBytes = 64;
constexpr int kMaxEvents = 600;  // events of one run, the abort's included
constexpr uint32_t kWaitUs = 10000000;

// Settings byte.
enum : uint8_t {
    kCalibrationMask = 0x03,  // 0 none, 1 calibrated, 2 from the input, 3 not calibrated
    kTopologyFromInput = 0x04,
    kAnswersMayLie = 0x08,   // setting reads may be changed by the input
    kBoardRegisters = 0x10,  // the batteries and feed registers of a board
    kPositiveBattery = 0x20,
    kLineActive = 0x40,
    kDeviceCalibrated = 0x80,
};

// The device's page of calibration coefficients.
constexpr uint8_t kCalibrationPage = 0x60;

// The IntrTest registers: the test bias, which the restore machine writes
// back for the calibration test only, and the lead selection, which it
// never writes back. The very low resistance measurement (alone, or as a
// stage of the three-, four- and six-element measurements) leaves both as
// it last wrote them.
constexpr uint8_t kIntrTestBias = 0x3E;
constexpr uint8_t kIntrTestLeads = 0x43;

// Input records that hold the address of something the caller lends: an
// earlier test's results record, a sample buffer the test writes its
// capture into (of the size its input record names), or a profile the test hands to
// the device. A test whose input record holds such a pointer adds its row,
// so that the harness lends one there (or none) instead of the input's
// bytes; a pointer the test does not read stays as the input has it.
enum class Lent : uint8_t { kEarlierResults, kSampleBuffer, kProfile };
struct LentField {
    uint32_t testId;
    size_t offset;
    Lent what;
    size_t samples = 0;      // of a sample buffer
    bool acProfile = false;  // a profile the test puts in as the line's AC profile
};
const LentField kLentFields[] = {
    {QXTL_TID_3ELE_CAP, offsetof(Qxtl3ElementCapacitanceInputType, pResistanceResults),
     Lent::kEarlierResults},
    {QXTL_TID_GEN_3ELE_CAP, offsetof(Qxtl3ElementCapGenInputType, pResistanceResults),
     Lent::kEarlierResults},
    {QXTL_TID_3ELE_CAP_CTL, offsetof(Qxtl3ElementCapCtlInputType, pResistanceResults),
     Lent::kEarlierResults},
    {QXTL_TID_6ELE_RES_VIN, offsetof(QxtlSixElementResVinInputType, pVoltageResults),
     Lent::kEarlierResults},
    {QXTL_TID_LOOP_RES_HIGH, offsetof(QxtlLoopResHighInputType, p4ElementResults),
     Lent::kEarlierResults},
    {QXTL_TID_EXT_MSOCKET, offsetof(QxtlExtMSocketInputType, res4Results), Lent::kEarlierResults},
    // Both of distance to open's records, each none or the earlier record
    // (a second one lent takes the first one's place).
    {QXTL_TID_DISTANCE_TO_OPEN, offsetof(QxtlDistanceToOpenInputType, pResistanceResults),
     Lent::kEarlierResults},
    {QXTL_TID_DISTANCE_TO_OPEN, offsetof(QxtlDistanceToOpenInputType, pCapacitanceResults),
     Lent::kEarlierResults},
    {QXTL_TID_MEASURE_DC, offsetof(QxtlMeasDCInputType, rawBuffer), Lent::kSampleBuffer,
     QXTL_RAW_BUFFER_SAMPLES},
    {QXTL_TID_MEASURE_AC, offsetof(QxtlMeasACInputType, rawBuffer), Lent::kSampleBuffer,
     QXTL_RAW_BUFFER_SAMPLES},
    {QXTL_TID_ERD_TEST, offsetof(QxtlERingerInputType, captureBuf), Lent::kSampleBuffer,
     QXTL_RAW_BUFFER_SAMPLES},
    {QXTL_TID_ELE_RINGER_DET, offsetof(QxtlEleRingerDetInputType, captureBuf), Lent::kSampleBuffer,
     QXTL_DETECT_CAPTURE_SAMPLES},
    {QXTL_TID_CPE_SPLITTER_IAD, offsetof(QxtlCpeSplitterIadDetInputType, captureBuf),
     Lent::kSampleBuffer, QXTL_DETECT_CAPTURE_SAMPLES},
    {QXTL_TID_FAST_GROUP_TEST, offsetof(QxtlFastGroupTestInputType, captureBuf),
     Lent::kSampleBuffer, QXTL_FAST_GROUP_CAPTURE_SAMPLES},
    {QXTL_TID_DIALING_SELF_TEST, offsetof(QxtlDialingSelfTestInputType, ToneProf), Lent::kProfile},
    // The voice-band tests hand the device the AC profile of the test and
    // the one to put back after it.
    {QXTL_TID_NOISE, offsetof(QxtlNoiseTestInputType, AcProfTest), Lent::kProfile, 0, true},
    {QXTL_TID_NOISE, offsetof(QxtlNoiseTestInputType, AcProfAfter), Lent::kProfile, 0, true},
    {QXTL_TID_TRANS_HYBRID_LOSS, offsetof(QxtlTransHybridLossTestInputType, AcProfTest),
     Lent::kProfile, 0, true},
    {QXTL_TID_TRANS_HYBRID_LOSS, offsetof(QxtlTransHybridLossTestInputType, AcProfAfter),
     Lent::kProfile, 0, true},
    {QXTL_TID_TRANSMISSION_SELF_TEST, offsetof(QxtlTransmissionSelfTestInputType, AcProfTest),
     Lent::kProfile, 0, true},
    {QXTL_TID_TRANSMISSION_SELF_TEST, offsetof(QxtlTransmissionSelfTestInputType, AcProfAfter),
     Lent::kProfile, 0, true},
    {QXTL_TID_ARB_TONE, offsetof(QxtlArbToneTestInputType, AcProfTest), Lent::kProfile, 0, true},
    {QXTL_TID_ARB_TONE, offsetof(QxtlArbToneTestInputType, AcProfAfter), Lent::kProfile, 0, true},
    {QXTL_TID_SNR_QNTZ_DIST, offsetof(QxtlSnrQntzDistInputType, AcProfTest), Lent::kProfile, 0,
     true},
    {QXTL_TID_SNR_QNTZ_DIST, offsetof(QxtlSnrQntzDistInputType, AcProfAfter), Lent::kProfile, 0,
     true},
};
// Room for the largest sample buffer a test takes.
constexpr size_t kSampleBytes = QXTL_RAW_BUFFER_SAMPLES * sizeof(int16_t);
static_assert(QXTL_DETECT_CAPTURE_SAMPLES <= QXTL_RAW_BUFFER_SAMPLES, "a sample buffer fits");
static_assert(QXTL_FAST_GROUP_CAPTURE_SAMPLES <= QXTL_RAW_BUFFER_SAMPLES, "a sample buffer fits");
constexpr size_t kProfileBytes = 4 + 255;
// A profile pointer up to this value names a profile of the device's table.
constexpr uintptr_t kLastProfileIndex = 99;

// The tests whose results the earlier record claims to hold, by the input's
// choice; the last entry takes the ID from the input.
const uint32_t kEarlierTests[] = {QXTL_TID_3ELE_RES, QXTL_TID_4ELE_RES, QXTL_TID_4ELE_RES_CTL,
                                  QXTL_TID_OPEN_DC_VOLTAGE};

// The bytes of the input, taken from the front.
class Bytes {
  public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Take() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Take16() { return uint16_t(Take() | Take() << 8); }
    // n bytes (zeros past the end).
    void Take(void *out, size_t n) {
        uint8_t *o = static_cast<uint8_t *>(out);
        for (size_t i = 0; i < n; ++i) o[i] = Take();
    }

  private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};

std::vector<size_t> EnabledRows() {
    std::vector<size_t> rows;
    for (size_t i = 0; brix::BrixTestTable[i].Init != nullptr; ++i) {
        if (brix::BrixTestTable[i].enabled) rows.push_back(i);
    }
    return rows;
}

bool IsStatus(QxtlStatusType s) { return s <= QXTL_NESTED_TEST_DONE; }
bool Running(QxtlStatusType s) {
    return s == QXTL_STATUS_RUNNING || s == QXTL_STATUS_RESULTS_AVAILABLE;
}

// A setting read: its answer reports what the device holds.
bool ReadsASetting(const QxEvent &ev) {
    return ev.eventCategory == QX_EVCAT_RESPONSE &&
           (ev.eventId == QX_LINE_EVID_RD_OPTION || ev.eventId == QX_LINE_EVID_LLCMD_RX_CMP);
}

// The answer of a request that changed a setting: a register or mailbox
// write, or a test step that changes the device (the stand-in's model says
// which). Its outcome tells the library what the device holds now.
bool ReportsAChange(const QxEvent &ev, const std::vector<uint8_t> &results) {
    if (ev.eventCategory == QX_EVCAT_RESPONSE && ev.eventId == QX_LINE_EVID_LLCMD_TX_CMP)
        return true;
    if (ev.eventCategory != QX_EVCAT_TEST || ev.eventId != QX_LINE_EVID_TEST_CMP) return false;
    uint32_t step = 0;
    memcpy(&step, results.data(), sizeof step);
    const devsim::StepModel *model = devsim::FindStep(step);
    return model != nullptr && model->apply != nullptr;
}

// Events that no request asks for, as the input names them.
struct Unasked {
    uint32_t category;
    uint16_t eventId;
};
const Unasked kUnasked[] = {
    {QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT},     {QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT},
    {QX_EVCAT_FAULT, QX_LINE_EVID_DC_FLT},        {QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF},
    {QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_ON},   {QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG},
    {QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG}, {QX_EVCAT_SIGNALING, QX_LINE_EVID_STARTPULSE},
    {QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP},       {QX_EVCAT_TEST, QX_LINE_EVID_ABORT},
    {QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET},      {QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER},
    {QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP},    {QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP},
    {QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION},  {QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP},
};

class Run {
  public:
    Run(const uint8_t *data, size_t size) : in_(data, size) {}

    void Go() {
        static const std::vector<size_t> rows = EnabledRows();
        const brix::BrixTestEntry &row = brix::BrixTestTable[rows[in_.Take() % rows.size()]];
        testId_ = row.testId;
        settings_ = in_.Take();
        if (trace_) fprintf(stderr, "test %u, settings 0x%02x\n", unsigned(testId_), settings_);
        SetUpDevice();
        SetUpRecords();

        before_ = devstub::Settings(kExt);
        devstub::ClearCalls();
        QxtlStatusType status =
            QxtlRunTest(&line_.line, testId_, kHandle, topology_.As<BrixTopology>(), input_.Get(),
                        calibration_, results_.As<BrixTestResults>(), heap_.As<BrixTestHeap>(),
                        context_.As<BrixTestContext>());
        Check(status);
        bool aborted = false;
        while (Running(status)) {
            if (in_.Empty()) break;
            const uint8_t op = in_.Take();
            if (op % 8 == 7) {
                aborted = true;
                break;
            }
            if (!Step(op, &status)) break;  // no event comes: the run waits
        }
        if (Running(status)) {
            aborted = true;
            status = QxtlAbortTest(context_.As<BrixTestContext>());
            if (trace_) fprintf(stderr, "abort -> %u\n", unsigned(status));
            Check(status);
            status = Feed(status);
        } else if (aborted) {
            aborted = false;  // the test had ended: an abort does nothing
        }
        if (!Running(status)) EndRepeats(status);
        CheckRecords();
        FUZZ_REQUIRE(devstub::Violations().empty());
        if (aborted && !Running(status) && (settings_ & kAnswersMayLie) == 0) CheckGivenBack();
    }

  private:
    void SetUpDevice() {
        devstub::Reset(devstub::Mode::Scripted);
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = settings_ & kLineActive ? QX_LINE_ACTIVE : QX_LINE_STANDBY;
        s.calFlag = (settings_ & kDeviceCalibrated) != 0;
        // A device always has a metering profile in force, which its
        // metering parameters report (12 kHz, pulse word 20, 5.12 V rms, as
        // the board starts): the metering self test loads back the profile
        // it builds from the parameters.
        s.mailboxes[0x37] = {0, 0, 0, 0, 0, 0, 0, 2, 0x0014, 0x0200};
        s.meterProfile = {0x00, QX_LNFG_PROFILE_METER, 0x00, 0x06, 0x00, 0x02, 0x00, 0x14, 0x02,
                          0x00};
        if (settings_ & kBoardRegisters) {
            // Battery override {0, high, low, positive}: -48 V, -24 V and 0 V
            // or +24 V at 200 V a full-scale code; DC parameters; HBatAdj;
            // channel mask 1.
            const uint16_t positive = settings_ & kPositiveBattery ? 3932 : 0;
            s.mailboxes[0x29] = {0, uint16_t(-7864), uint16_t(-3932), positive};
            s.mailboxes[0x2D] = {4369, 2185, 0, 3102, 0, 23405};
            s.pages[0xB2] = {0};
            s.pages[0x4C] = {0x0101};
            // An event mask that holds back hook and digit events, which the
            // tests let through while they run, and events they leave alone.
            const uint16_t mask[] = {0, 0x00C3, 0x8000, 0, 0, 0x0001, 0, 0};
            std::vector<uint8_t> &m = s.options[QX_OPTION_ID_EVENT_MASK];
            m.assign(sizeof mask, 0);
            memcpy(m.data(), mask, sizeof mask);
        }
        devstub::SetSettings(kExt, s);
        FUZZ_REQUIRE(devstub::Open(kExt, line_));
    }

    void SetUpRecords() {
        in_.Take(input_.Get(), kInputBytes);
        for (const LentField &f : kLentFields) {
            if (f.testId != testId_) continue;
            const void *lent = nullptr;
            switch (f.what) {
                case Lent::kEarlierResults:
                    lent = LendEarlierResults();
                    break;
                case Lent::kSampleBuffer:
                    // None, or the buffer, which the test may fill.
                    if (in_.Take() & 1) {
                        lent = samples_.Get();
                        sampleBytes_ = f.samples * sizeof(int16_t);
                    }
                    break;
                case Lent::kProfile:
                    lent = LendProfile();
                    break;
            }
            memcpy(static_cast<uint8_t *>(input_.Get()) + f.offset, &lent, sizeof lent);
        }
        memcpy(inputCopy_, input_.Get(), kInputBytes);
        memcpy(earlierCopy_, earlier_.Bytes(), sizeof earlierCopy_);
        memcpy(profileCopy_, profile_.Bytes(), sizeof profileCopy_);

        BrixTopology t{};
        if (settings_ & kTopologyFromInput) {
            in_.Take(&t, sizeof t);
        } else {
            // The board's default line card.
            t.rImt = 4020.0f;
            t.rBat = 1620000.0f;
            t.rSA = t.rSB = 3240000.0f;
            t.rFeed = 50.0f;
            t.rConnect = 10.0f;
            t.rInject = 1000.0f;
            t.versionID = BRIX_TOPOLOGY_VERSION;
        }
        memcpy(topology_.Get(), &t, sizeof t);
        topologyCopy_ = t;

        BrixCalCoeffs c{};
        switch (settings_ & kCalibrationMask) {
            case 0:
                break;
            case 1:
            case 3:
                c.calFactorsVersion = 2;
                c.calibrated = (settings_ & kCalibrationMask) == 1;
                c.gALin = c.gBLin = c.gIA = c.gIB = c.gVTip = c.gVRing = c.gImt = 1.0f;
                c.rTip = 4520000.0f;
                c.rRing = 6510000.0f;
                break;
            case 2:
                in_.Take(&c, sizeof c);
                break;
        }
        memcpy(calibrationArea_.Get(), &c, sizeof c);
        calibrationCopy_ = c;
        calibration_ =
            (settings_ & kCalibrationMask) == 0 ? nullptr : calibrationArea_.As<BrixCalCoeffs>();
    }

    // None, or the caller's record of an earlier test's results: the test
    // it claims to be of and its result bytes from the input.
    const void *LendEarlierResults() {
        const uint8_t choice = in_.Take();
        if ((choice & 1) == 0) return nullptr;
        BrixTestResults r{};
        const size_t pick = (choice >> 1) % (sizeof kEarlierTests / sizeof kEarlierTests[0] + 1);
        r.testId = pick < sizeof kEarlierTests / sizeof kEarlierTests[0] ? kEarlierTests[pick]
                                                                         : in_.Take();
        in_.Take(r.area.bytes, 64);
        memcpy(earlier_.Get(), &r, sizeof r);
        return earlier_.Get();
    }

    // None, a profile of the device's table by its index, or the caller's
    // profile: its header (the type and the length of its body) and body
    // from the input.
    const void *LendProfile() {
        const uint8_t choice = in_.Take();
        switch (choice % 3) {
            case 0:
                return nullptr;
            case 1: {
                const uintptr_t index = 1 + in_.Take() % kLastProfileIndex;
                return reinterpret_cast<const void *>(index);
            }
            default: {
                uint8_t *p = static_cast<uint8_t *>(profile_.Get());
                p[0] = 0;
                p[1] = in_.Take();
                p[2] = 0;
                p[3] = in_.Take() % 48;
                in_.Take(p + 4, p[3]);
                return p;
            }
        }
    }

    // One event of the device, as the operation changes it; false when no
    // event comes.
    bool Step(uint8_t op, QxtlStatusType *status) {
        const bool mayLie = (settings_ & kAnswersMayLie) != 0;
        if (op % 8 == 4) {
            // An event no request asked for, before the device's next one.
            const Unasked &u = kUnasked[in_.Take() % (sizeof kUnasked / sizeof kUnasked[0])];
            QxEvent ev = OfLine(in_.Take() & 1 ? kOtherExt : kExt);
            ev.eventCategory = u.category;
            ev.eventId = u.eventId;
            ev.eventData = in_.Take16();
            ev.parmHandle = in_.Take() & 1 ? kHandle : in_.Take16();
            std::vector<uint8_t> results(QX_MAX_RESULT_BYTES, 0);
            const size_t n = in_.Take() % 40;
            in_.Take(results.data(), n);
            // A truthful device attaches result data only to the answers of
            // requests (responses and test steps), never to a fault, a
            // signalling or a timer event.
            const bool answers = u.category == QX_EVCAT_RESPONSE || u.category == QX_EVCAT_TEST;
            ev.hasResults = n != 0 && (mayLie || answers);
            // A truthful device sends no setting read and no outcome of a
            // change that nothing asked for: the dispatch's bookkeeping
            // takes those from any event of the line.
            if (mayLie || !(ReadsASetting(ev) || ReportsAChange(ev, results))) {
                *status = Hand(ev, ev.hasResults ? &results : nullptr);
                if (!Running(*status)) return true;
            }
        }
        QxEvent ev{};
        if (!KWrapGetEventBlocking(0, kWaitUs, &ev, 1, line_.devs)) return false;
        std::vector<uint8_t> results(QX_MAX_RESULT_BYTES, 0);
        if (ev.hasResults) FUZZ_REQUIRE(QxGetResults(&ev, results.data()) == QX_STATUS_SUCCESS);
        // On a truthful device only the measurements may change: neither a
        // setting read nor the outcome of a change.
        const bool setting = ReadsASetting(ev);
        const bool outcome = setting || ReportsAChange(ev, results);
        switch (op % 8) {
            case 1: {
                // Result bytes of the answer; a test step's keep its step and
                // status words.
                const size_t from = ev.eventCategory == QX_EVCAT_TEST ? 8 : 0;
                const size_t at = from + in_.Take() % 56;
                const size_t n = in_.Take() % 24;
                if (mayLie || !setting) {
                    for (size_t i = 0; i < n && at + i < results.size(); ++i)
                        results[at + i] = in_.Take();
                }
                break;
            }
            case 2:
                // A test step's status word.
                if (ev.eventCategory == QX_EVCAT_TEST && (mayLie || !outcome)) {
                    const uint32_t st = in_.Take();
                    memcpy(&results[4], &st, sizeof st);
                }
                break;
            case 3:
                return true;  // the answer never comes
            case 5:
                // Twice; a truthful device repeats no outcome of a change
                // (the dispatch's bookkeeping would count it again).
                if (mayLie || !outcome) {
                    *status = Hand(ev, ev.hasResults ? &results : nullptr);
                    if (!Running(*status)) return true;
                }
                break;  // and once more below
            case 6: {
                const uint8_t what = in_.Take();
                if (mayLie || !outcome) {
                    if (what & 1) ev.eventData = in_.Take16();
                    if (what & 2) ev.parmHandle = in_.Take16();
                    if (what & 4) ev.hasResults = 0;
                    if (what & 8) ev.status = in_.Take();
                }
                break;
            }
            default:
                break;
        }
        *status = Hand(ev, ev.hasResults ? &results : nullptr);
        return true;
    }

    // An event of a line of the test's device.
    QxEvent OfLine(uint16_t ext) {
        QxEvent ev{};
        KWrapLineIdInfo info{};
        FUZZ_REQUIRE(KWrapGetLineIdInfo(ext, &info) == QX_STATUS_SUCCESS);
        ev.channelId = info.channelId;
        ev.deviceId = uint16_t(info.deviceId);
        ev.lineId = ext;
        return ev;
    }

    // The event to the library, its result data in a block of exactly the
    // size the caller's buffer has. The library may write within it: the
    // capacitance control clears a step's status word there, so that the
    // measurement it starts with the same event accepts it.
    QxtlStatusType Hand(QxEvent ev, const std::vector<uint8_t> *results) {
        std::unique_ptr<uint8_t[]> data;
        if (results != nullptr) {
            data.reset(new uint8_t[QX_MAX_RESULT_BYTES]);
            memcpy(data.get(), results->data(), QX_MAX_RESULT_BYTES);
        }
        TestEventArg arg{&ev, data.get()};
        const QxtlStatusType status = QxtlEventHandler(context_.As<BrixTestContext>(), &arg);
        if (trace_) {
            uint32_t words[2] = {};
            if (data) memcpy(words, data.get(), sizeof words);
            fprintf(stderr, "event %d: line %u category %u id 0x%x data %u handle 0x%x%s -> %u\n",
                    events_, unsigned(ev.lineId), unsigned(ev.eventCategory), unsigned(ev.eventId),
                    unsigned(ev.eventData), unsigned(ev.parmHandle),
                    data ? (" results " + std::to_string(words[0]) + " " + std::to_string(words[1]))
                               .c_str()
                         : "",
                    unsigned(status));
        }
        Check(status);
        ++events_;
        return status;
    }

    // The device's own answers to the end of the run.
    QxtlStatusType Feed(QxtlStatusType status) {
        while (Running(status) && events_ < kMaxEvents) {
            QxEvent ev{};
            if (!KWrapGetEventBlocking(0, kWaitUs, &ev, 1, line_.devs)) break;
            std::vector<uint8_t> results(QX_MAX_RESULT_BYTES, 0);
            if (ev.hasResults) FUZZ_REQUIRE(QxGetResults(&ev, results.data()) == QX_STATUS_SUCCESS);
            status = Hand(ev, ev.hasResults ? &results : nullptr);
        }
        return status;
    }

    // Once ended, the events of the test's line still on their way repeat
    // the final status. An event of another line records RUNNING as the
    // last status, after which the line's events reach the dispatch again
    // (callers stop passing events after a final status): those are handed
    // over only for what the sanitizers and the fences see.
    void EndRepeats(QxtlStatusType end) {
        for (int i = 0; i < 8 && events_ < kMaxEvents; ++i) {
            if (i == 4) {
                QxEvent other = OfLine(kOtherExt);
                other.eventCategory = QX_EVCAT_FAULT;
                other.eventId = QX_LINE_EVID_THERM_FLT;
                Hand(other, nullptr);
            }
            QxEvent ev{};
            if (!KWrapGetEventBlocking(0, kWaitUs, &ev, 1, line_.devs)) break;
            std::vector<uint8_t> results(QX_MAX_RESULT_BYTES, 0);
            if (ev.hasResults) FUZZ_REQUIRE(QxGetResults(&ev, results.data()) == QX_STATUS_SUCCESS);
            if (ev.lineId != kExt) continue;
            const QxtlStatusType again = Hand(ev, ev.hasResults ? &results : nullptr);
            if (i < 4) FUZZ_REQUIRE(again == end);
        }
    }

    void Check(QxtlStatusType status) const { FUZZ_REQUIRE(IsStatus(status)); }

    void CheckRecords() const {
        FUZZ_REQUIRE(results_.FencesIntact(sizeof(BrixTestResults)));
        FUZZ_REQUIRE(heap_.FencesIntact(sizeof(BrixTestHeap)));
        FUZZ_REQUIRE(context_.FencesIntact(sizeof(BrixTestContext)));
        FUZZ_REQUIRE(input_.FencesIntact(kInputBytes));
        FUZZ_REQUIRE(memcmp(input_.Bytes(), inputCopy_, kInputBytes) == 0);
        FUZZ_REQUIRE(earlier_.FencesIntact(sizeof(BrixTestResults)));
        FUZZ_REQUIRE(memcmp(earlier_.Bytes(), earlierCopy_, sizeof earlierCopy_) == 0);
        FUZZ_REQUIRE(samples_.FencesIntact(sampleBytes_));
        FUZZ_REQUIRE(profile_.FencesIntact(kProfileBytes));
        FUZZ_REQUIRE(memcmp(profile_.Bytes(), profileCopy_, sizeof profileCopy_) == 0);
        FUZZ_REQUIRE(topology_.FencesIntact(sizeof(BrixTopology)));
        FUZZ_REQUIRE(memcmp(topology_.Bytes(), &topologyCopy_, sizeof topologyCopy_) == 0);
        FUZZ_REQUIRE(calibrationArea_.FencesIntact(sizeof(BrixCalCoeffs)));
        if (brix::FactsOf(testId_).calibration != brix::Calibration::kCalibrates) {
            FUZZ_REQUIRE(
                memcmp(calibrationArea_.Bytes(), &calibrationCopy_, sizeof calibrationCopy_) == 0);
        }
    }

    // Every setting as it was found, but what the test leaves.
    void CheckGivenBack() const {
        devstub::LineSettings now = devstub::Settings(kExt), was = before_;
        // Applying a calibration record leaves it in the device, whether the
        // test is the application or another test that loads a calibrated
        // record into a device that is not calibrated before it starts: the
        // calibration coefficient page and the device's calibration flag.
        const bool applies = brix::FactsOf(testId_).calibration == brix::Calibration::kApplies;
        if (applies || (calibration_ != nullptr && calibrationCopy_.calibrated == 1)) {
            now.calFlag = was.calFlag;
            now.pages.erase(kCalibrationPage);
            was.pages.erase(kCalibrationPage);
        }
        // The line state is no setting the restore machine records: the
        // measurements set it as they go (disconnected in their error
        // endings, the testing state while the very low resistance
        // measurement drives the leads) and an abort leaves it as it is.
        now.lineState = was.lineState;
        // A voice-band test puts in the AC profile of the test, and the
        // restore machine puts in the caller's profile for after it when
        // the caller gives one: the profile in force at the end is the
        // caller's choice (none leaves the test's), not the one before.
        if (LendsAcProfiles()) now.acProfile = was.acProfile;
        for (uint8_t reg : {kIntrTestBias, kIntrTestLeads}) {
            if (reg == kIntrTestBias && testId_ == QXTL_TID_CALIBRATE) continue;
            now.pages.erase(reg);
            was.pages.erase(reg);
        }
        if (now != was) {
            fprintf(stderr, "test %u did not give back: %s", unsigned(testId_),
                    devstub::Describe(was, now).c_str());
        }
        FUZZ_REQUIRE(now == was);
    }

    bool LendsAcProfiles() const {
        for (const LentField &f : kLentFields) {
            if (f.testId == testId_ && f.what == Lent::kProfile && f.acProfile) return true;
        }
        return false;
    }

    // BRIXTEST_FUZZ_TRACE set: every event handed to the library and its
    // answer on standard error, for reading a finding.
    const bool trace_ = getenv("BRIXTEST_FUZZ_TRACE") != nullptr;
    Bytes in_;
    uint32_t testId_ = QXTL_TID_END;
    uint8_t settings_ = 0;
    int events_ = 0;
    devstub::OpenedLine line_;
    devstub::LineSettings before_;
    fuzz::Fenced<sizeof(BrixTestResults)> results_;
    fuzz::Fenced<sizeof(BrixTestHeap)> heap_;
    fuzz::Fenced<sizeof(BrixTestContext)> context_;
    fuzz::Fenced<kInputBytes> input_;
    uint8_t inputCopy_[kInputBytes];
    fuzz::Fenced<sizeof(BrixTestResults)> earlier_;
    uint8_t earlierCopy_[sizeof(BrixTestResults)];
    fuzz::Fenced<kSampleBytes> samples_;
    size_t sampleBytes_ = 0;  // of the buffer lent
    fuzz::Fenced<kProfileBytes> profile_;
    uint8_t profileCopy_[kProfileBytes];
    fuzz::Fenced<sizeof(BrixTopology)> topology_;
    BrixTopology topologyCopy_{};
    fuzz::Fenced<sizeof(BrixCalCoeffs)> calibrationArea_;
    BrixCalCoeffs calibrationCopy_{};
    BrixCalCoeffs *calibration_ = nullptr;  // lent to the test: the calibration test writes it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Run(data, size).Go();
    return 0;
}

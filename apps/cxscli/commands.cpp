// The commands: each one's words into its input and criteria records (the
// attribute words 0 and 3), the line opened before or after them, the test
// run; and sizeof.
#include <string.h>

#include "clicommon.h"
#include "cxscli.h"

namespace cxscli {

namespace {

// Like the other tables here it ends with a null name, which marks the end for the lookup.
const LutRow kRingerTypeLut[] = {{"LT_RINGER_REGULAR_PHNE_TEST", 0},
                                 {"LT_RINGER_ELECTRONIC_PHNE_TEST", 1},
                                 {"LT_RINGER_REGULAR_PHNE_TEST_3_ELE", 2},
                                 {"LT_RINGER_ELECTRONIC_PHNE_TEST_3_ELE", 3},
                                 {nullptr, 0}};

// A word of the command line; missing words are null, so that their
// parsers report them.
const char *Word(int argc, char *argv[], int i) { return i < argc ? argv[i] : nullptr; }

bool Signed(const char *item, const char *text, int32_t *dest) {
    return CliGetValueS(item, text, dest, INT32_MIN, INT32_MAX) != 0;
}
// Parses into an unsigned temporary, so dest keeps its value when the word is refused. max must
// not exceed 2147483647, or the cast could give a negative number; the callers pass kLong or
// 100000.
bool Unsigned(const char *item, const char *text, int32_t *dest, uint32_t max) {
    uint32_t v = 0;
    if (!CliGetValueU(item, text, &v, 0, max)) return false;
    *dest = static_cast<int32_t>(v);
    return true;
}
// The lookup delivers an int32_t while the records hold uint32_t, hence the temporary; dest is
// written after a match and left alone otherwise.
bool Keyword(const LutRow *table, const char *item, const char *text, uint32_t *dest) {
    int32_t v = 0;
    if (!LutGetVal(table, text, &v, item)) return false;
    *dest = static_cast<uint32_t>(v);
    return true;
}
// The largest int32_t, so that a value accepted by Unsigned cannot turn negative in the record.
constexpr uint32_t kLong = 2147483647u;

// The test on the opened line, with the command's records.
int Run(uint32_t testId, const void *inputs, const void *criteria) {
    // Both pointers are set for each run, so a null clears what an earlier command left. When not
    // null they point to locals of the calling command, so the test must run before that command
    // returns.
    gProgram.attributes.pInputs = inputs;
    gProgram.attributes.pCriteria = criteria;
    return RunLtTest(testId);
}

// Commands whose only word is the extension.
template <uint32_t testId>
int OnlyOpen(int argc, char *argv[], const CliCmdRow *row) {
    // The handler signature has no place for a test id, so the id is a template argument and a
    // table row names its own instance. argv[1] is the extension, so argc below 2 means that it is
    // missing.
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    return Run(testId, nullptr, nullptr);
}

int LineV(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    LtLineVCriteriaType criteria;
    const bool withCriteria = argc > 2;
    // The criteria are four words or none. With "linev 5 100", argc is 3, so acHemf gets a null
    // from Word, its parser refuses it and the command returns -1.
    if (withCriteria &&
        !(Signed("dcHemf", Word(argc, argv, 2), &criteria.dcHemf) &&
          Signed("acHemf", Word(argc, argv, 3), &criteria.acHemf) &&
          Signed("dcFemf", Word(argc, argv, 4), &criteria.dcFemf) &&
          Signed("acFemf", Word(argc, argv, 5), &criteria.acFemf)))
        return -1;
    // Opened after the words are parsed, so a bad criterion returns before the line is touched.
    if (OpenTestLine(argv[1]) != 0) return -1;
    return Run(LT_TID_LINE_V, nullptr, withCriteria ? &criteria : nullptr);
}

int Ren(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    LtRingerInputType input;
    LtRingersCriteriaType criteria;
    // Two optional groups at fixed places: words 2 to 5 fill the input, words 6 and 7 the
    // criteria. argc above 6 implies that the input group is complete, so criteria cannot be given
    // without it.
    if (argc > 2 && !(Keyword(kRingerTypeLut, "testType", Word(argc, argv, 2), &input.ringerTestType) &&
                      Unsigned("vRing", Word(argc, argv, 3), &input.vRingerTest, kLong) &&
                      Unsigned("freq", Word(argc, argv, 4), &input.freq, kLong) &&
                      Unsigned("renFactor", Word(argc, argv, 5), &input.renFactor, kLong)))
        return -1;
    if (argc > 6 && !(Signed("renHigh", Word(argc, argv, 6), &criteria.renHigh) &&
                      Signed("renLow", Word(argc, argv, 7), &criteria.renLow)))
        return -1;
    if (OpenTestLine(argv[1]) != 0) return -1;
    // The records have no initial values, so a group that was not given must be passed as null and
    // not as its record.
    return Run(LT_TID_RINGERS, argc > 2 ? &input : nullptr, argc > 6 ? &criteria : nullptr);
}

int ResFlt(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    // The first member is set to 1 and any others to 0. Whether this record is passed depends on
    // oFlag, while the criteria depend on the word lowLim, so either can be given without the
    // other.
    LtResFltInputType input = {1};
    LtResFltCriteriaType criteria;
    if (argc > 2 && !Unsigned("lowLim", Word(argc, argv, 2), &criteria.resFltLowLimit, kLong)) return -1;
    if (OpenTestLine(argv[1]) != 0) return -1;
    return Run(LT_TID_RES_FLT, gProgram.oFlag ? &input : nullptr, argc > 2 ? &criteria : nullptr);
}

// The sizes are written as constants and do not follow the types, so a changed record needs its
// number and the totals changed by hand. The Cale total is 48 + 20 + 108 + 32 + 20 + 376 = 604,
// and the Dorn total is the same sum with its own two records.
int SizeOf(int, char *[], const CliCmdRow *) {
    CliXHandle *out = &gProgram.out;
    CliXAddNameValueData(out, "LtTestCtxType", "%i bytes", 48);
    CliXAddNameValueData(out, "LtTestAttributesType", "%i bytes", 20);
    CliXAddNameValueData(out, "LtTestResultType", "%i bytes", 108);
    CliXAddNameValueData(out, "LtTestCriteriaType (LtAllGr909CriteriaType)", "%i bytes\n", 32);
#ifndef CXS_LANTERN
    CliXAddNameValueData(out, "LtQxCaleTestTopologyType", "%i bytes", 20);
    CliXAddNameValueData(out, "LtQxCaleTestTempType", "%i bytes", 376);
    CliXAddNameValueData(out, "Lt-API Cale Data Memory Total", "%i bytes\n", 604);
    CliXAddNameValueData(out, "LtQxDornTestTopologyType", "%i bytes", 20);
    CliXAddNameValueData(out, "LtQxDornTestTempType", "%i bytes", 376);
    CliXAddNameValueData(out, "Lt-API Dorn Data Memory Total", "%i bytes\n", 604);
#endif
    CliXAddNameValueData(out, "Lt-API QX_INT32_MIN", "0x%08x", 0x80000000u);
    CliXAddNameValueData(out, "Lt-API QX_INT32_MAX", "0x%08x", 0x7fffffffu);
    return 0;
}

#ifndef CXS_LANTERN

const LutRow kCapFreqLut[] = {{"LT_CAP_2666_HZ", 0}, {"LT_CAP_1333_HZ", 1}, {"LT_CAP_666_HZ", 2},
                              {"LT_CAP_333_HZ", 3},  {"LT_CAP_280_HZ", 4},  {nullptr, 0}};
const LutRow kMSocketLut[] = {{"LT_MSOCKET_TYPE_1", 0}, {"LT_MSOCKET_TYPE_2", 1}, {nullptr, 0}};
const LutRow kLoopbackLut[] = {{"LT_LOOPBACK_CODEC", 0},
                               {"LT_LOOPBACK_ANALOG", 1},
                               {"LT_LOOPBACK_BFILTER", 2},
                               {"LT_LOOPBACK_TIMESLOT", 3},
                               {nullptr, 0}};

int Xconnect(int argc, char *argv[], const CliCmdRow *) {
    // The extension is not counted: a missing one reaches its parser.
    if (OpenTestLine(Word(argc, argv, 1)) != 0) return -1;
    return Run(LT_TID_XCONNECT, nullptr, nullptr);
}

int Loopback(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    // Here the line is opened before the words are parsed, as in the commands from MSocket to
    // DcVoltage, so a refused word returns -1 with the open already done.
    if (OpenTestLine(argv[1]) != 0) return -1;
    LtLoopbackInputType input;
    if (argc > 2 && !(Keyword(kLoopbackLut, "loopbackType", Word(argc, argv, 2), &input.loopbackType) &&
                      Unsigned("waitTime", Word(argc, argv, 3), &input.waitTime, kLong) &&
                      Unsigned("loopbackTime", Word(argc, argv, 4), &input.loopbackTime, kLong)))
        return -1;
    return Run(LT_TID_LOOPBACK, argc > 2 ? &input : nullptr, nullptr);
}

int MSocket(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    LtMSocketInputType input;
    // Parsed without a count check: with no word, Word gives null and the lookup refuses it, so
    // this test does not run without a socket type.
    if (!Keyword(kMSocketLut, "socketType", Word(argc, argv, 2), &input.mSocket)) return -1;
    return Run(LT_TID_MSOCKET, &input, nullptr);
}

int Cap(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    // The optional words are none or four: an argc of 2 runs the test with null inputs, 3 to 5
    // gets the usage, and from 6 on argv[2] to argv[5] are known to exist.
    if (argc == 2) return Run(LT_TID_CAP, nullptr, nullptr);
    if (argc < 6) return CliCmdUsage(row);
    LtCapInputType input;
    if (!(Signed("testAmp", argv[2], &input.testAmp) &&
          Keyword(kCapFreqLut, "testFreq", argv[3], &input.testFreq) &&
          Signed("tipCapCalValue", argv[4], &input.tipCapCalValue) &&
          Signed("ringCapCalValue", argv[5], &input.ringCapCalValue)))
        return -1;
    return Run(LT_TID_CAP, &input, nullptr);
}

int DcFeedSt(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    LtDcFeedSTInputType input;
    LtDcFeedSTCriteriaType criteria;
    // argv is used directly because the counts guard it. The groups nest: rloadErr can be given
    // only after lineState, and a group left out is passed as null.
    if (argc > 2 && !Keyword(QxLineStateTypeLut, "lineState", argv[2], &input.lineState)) return -1;
    if (argc > 3 && !Unsigned("rloadErr", argv[3], &criteria.rloadErr, 100000)) return -1;
    return Run(LT_TID_DC_FEED_ST, argc > 2 ? &input : nullptr, argc > 3 ? &criteria : nullptr);
}

int OnOffHookSt(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    LtOnOffHookSTInputType input;
    if (argc > 2 && !Keyword(QxBooleanTypeLut, "overrideOffHook", argv[2], &input.overrideOffHook))
        return -1;
    return Run(LT_TID_ON_OFF_HOOK_ST, argc > 2 ? &input : nullptr, nullptr);
}

int DcVoltage(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (OpenTestLine(argv[1]) != 0) return -1;
    LtDcVoltageInputType input;
    LtDcVoltageCriteriaType criteria;
    if (argc > 2 && !Signed("testV", argv[2], &input.testVoltage)) return -1;
    if (argc > 3 && !Unsigned("vErr", argv[3], &criteria.voltageErr, 100000)) return -1;
    return Run(LT_TID_DC_VOLTAGE, argc > 2 ? &input : nullptr, argc > 3 ? &criteria : nullptr);
}

int RingSt(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    LtRingingSTInputType input;
    LtRingingSTCriteriaType criteria;
    // The input record can point into these buffers, so they must live until Run returns; declared
    // inside the block below, they would end before the test uses them.
    uint8_t ringBuffer[kProfileBytes], dcBuffer[kProfileBytes];
    if (argc > 2) {
        if (!(Unsigned("vRing", Word(argc, argv, 2), &input.vRinging, kLong) &&
              Unsigned("freq", Word(argc, argv, 3), &input.freq, kLong)))
            return -1;
        // GetProfileArg takes the addresses of the pointers and of index, so it can change them.
        // That is why the pointers are stored in the input after the calls, and why ringProf must
        // be read before dcProf: index carries the position from one to the next.
        uint8_t *ring = ringBuffer, *dc = dcBuffer;
        int index = 4;
        if (GetProfileArg(argc, argv, &index, "ringProf", 4, &ring, kProfileBytes, gProgram.profilePath) < 0 ||
            GetProfileArg(argc, argv, &index, "dcProf", 1, &dc, kProfileBytes, gProgram.profilePath) < 0)
            return -1;
        input.pRingProfile = ring;
        input.pDcProfile = dc;
    }
    if (argc > 6 && !(Unsigned("vErr", Word(argc, argv, 6), &criteria.openVoltageErr, 100000) &&
                      Unsigned("freqErr", Word(argc, argv, 7), &criteria.freqErr, 100000) &&
                      Unsigned("rLoadErr", Word(argc, argv, 8), &criteria.rLoadErr, 100000)))
        return -1;
    if (OpenTestLine(argv[1]) != 0) return -1;
    return Run(LT_TID_RINGING_ST, argc > 2 ? &input : nullptr, argc > 6 ? &criteria : nullptr);
}

#endif

}  // namespace

// The letters have the getopt form, where a colon marks an option with a value. Being a literal,
// the macro joins with a neighbouring one: TEST_OPTIONS "o" becomes "hxp:t:d:o".
#define TEST_OPTIONS "hxp:t:d:"

// A row gives the command name, its options, the usage text and the handler; the row of nulls ends
// the table. The rows left out under CXS_LANTERN name handlers left out under the same condition,
// or are instances of OnlyOpen, so a handler moved across that condition must take its row along.
// ringst spells out its options because it adds f: in the middle.
const CliCmdRow kCommandTable[] = {
    {"all", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_ALL_GR_909>},
    {"linev", TEST_OPTIONS, "extn [dcHemf acHemf dcFemf acFemf]", LineV},
    {"roh", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_ROH>},
    {"ren", TEST_OPTIONS, "extn [testType vRing freq renFactor] [renHigh renLow]", Ren},
    {"resflt", TEST_OPTIONS "o", "extn [lowLim]", ResFlt},
#ifndef CXS_LANTERN
    {"prelinev", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_PRE_LINE_V>},
    {"loopback", TEST_OPTIONS, "extn [loopbackType waitTime loopbackTime]", Loopback},
    {"msocket", TEST_OPTIONS, "extn [socketType]", MSocket},
    {"xconnect", TEST_OPTIONS, "extn ", Xconnect},
    {"cap", TEST_OPTIONS, "extn [testAmp testFreq tipCapCalValue ringCapCalValue]", Cap},
    {"dcfeedst", TEST_OPTIONS, "extn [lineState] [rloadErr]", DcFeedSt},
    {"onoffhkst", TEST_OPTIONS, "extn [overrideOffHook]", OnOffHookSt},
    {"dcvoltage", TEST_OPTIONS, "extn [testV] [vErr]", DcVoltage},
    {"rdbatcond", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_RD_BAT_COND>},
    {"rdloopcond", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_RD_LOOP_COND>},
    {"ringst", "hxf:p:t:d:", "extn [vRing freq ringProf dcProf] [openVErr freqErr rLoadErr]", RingSt},
    {"fltdscrm", TEST_OPTIONS, "extn", OnlyOpen<LT_TID_FLT_DSCRM>},
#endif
    {"sizeof", "hx", "", SizeOf},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace cxscli

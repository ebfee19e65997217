// A profile name that the -f file lacks: GetProfileArg lists the file's
// profile names through /qorm/setpick, run in a private root with a
// stand-in that records its words and its standard input.
#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

TEST(GetProfileArg, MissingNameListsTheFilesProfileNamesThroughSetpick) {
    const std::string profiles =
        "const unsigned char AC_600R[] = { 0x00, 0x00, 0x00, 0x01, 0x11 };\n";
    struct Case {
        const char *type;   // the expected type, or "any"
        std::string words;  // what setpick is started with, one a line
    } cases[] = {
        // The name form, of the expected type.
        {"0", "-f\nname\n-t\nQX_LNFG_PROFILE_AC\n"},
        {"any", "-f\nname\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        testroot::Root root;
        root.Install(SETPICK_STAND_IN, "/qorm/setpick");
        root.WriteFile("/var/profiles.c", profiles);
        const testroot::Result r =
            root.Run(PROFILE_ARG_PROBE, {"/var/profiles.c", c.type, "AC_900R"});
        EXPECT_EQ(r.err, "  Profile marker \"AC_900R\" not found in file.  Available profiles:\n");
        EXPECT_EQ(r.out, "  AC_600R\nresult -1\n");
        EXPECT_EQ(root.ReadFile("/tmp/setpick.args"), c.words);
        EXPECT_EQ(root.ReadFile("/tmp/setpick.input"), profiles);
    }
}

}  // namespace

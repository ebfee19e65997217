// A profile name that the -f file lacks: GetProfileArg lists the file's
// profile names (of the expected type, when one is expected) through
// setpick, installed at /qorm/setpick in a private root.
#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

TEST(GetProfileArg, MissingNameListsTheFilesProfileNamesThroughSetpick) {
    const std::string profiles =
        "const unsigned char AC_600R[] = { 0x00, 0x00, 0x00, 0x01, 0x11 };\n"
        "const unsigned char DC_25MA[] = { 0x00, 0x01, 0x00, 0x01, 0x22 };\n"
        "const unsigned char AC_900R[] = { 0x00, 0x00, 0x00, 0x01, 0x33 };\n";
    struct Case {
        const char *type;  // the expected type, or "any"
        const char *listed;
    } cases[] = {
        {"0", "  AC_600R\n  AC_900R\n"},
        {"1", "  DC_25MA\n"},
        {"4", "\n"},  // none of the type: setpick's empty listing
        {"any", "  AC_600R\n  DC_25MA\n  AC_900R\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        testroot::Root root;
        root.InstallProgram(SETPICK_PROGRAM, "/qorm/setpick");
        root.WriteFile("/var/profiles.c", profiles);
        const testroot::Result r =
            root.Run(PROFILE_ARG_PROBE, {"/var/profiles.c", c.type, "AC_1200R"});
        EXPECT_EQ(r.err, "  Profile marker \"AC_1200R\" not found in file.  Available profiles:\n");
        EXPECT_EQ(r.out, std::string(c.listed) + "result -1\n");
    }
}

}  // namespace

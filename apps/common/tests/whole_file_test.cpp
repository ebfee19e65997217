// Writing a record file whole: what a replacement keeps of the old file
// (its mode, owner, links and the names beside it), where it writes in
// place, and that a failed write leaves the old file whole with no
// temporary file behind.

// Directory listings of the host's file system under the ARM emulator need
// 64-bit directory offsets.
#define _FILE_OFFSET_BITS 64

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "clicommon.h"
#include "in_child.h"

namespace {

// Runs CliWriteWholeFile on real files through two tables of cases. A case arranges its files in a
// fresh Scratch directory and returns the path to write; the loop lists the names there, calls
// WriteNew, then compares the result code, the item count, the bytes and the names left. The first
// table adds a check of its own for mode, owner or links, while the second states the expected
// outcome as data. A write as another user or under a size limit happens in a child process, so
// that neither carries over into later cases.
constexpr uid_t kOtherUser = 65534;  // nobody
const std::string kOld = "the old record";
const std::string kNew = "the new record, whole";

// A file that is missing reads as an empty string, which is what the second table expects where
// nothing could be written.
std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const std::string &path, const std::string &bytes, mode_t mode = 0644) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode is set.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // Set apart from the creation because the mask cuts the mode of a new file: under 022 a wanted
    // 0666 would come out as 0644.
    chmod(path.c_str(), mode);
}

// The names in a directory, hidden ones included.
std::set<std::string> Names(const std::string &dir) {
    std::set<std::string> names;
    // A directory that cannot be opened gives the empty set, so the missing-directory case
    // compares empty with empty.
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) names.insert(e->d_name);
        closedir(d);
    }
    names.erase(".");
    names.erase("..");
    return names;
}

struct stat Stat(const std::string &path, bool link = false) {
    struct stat st;
    // If the call below fails the mode stays 0, so a check such as S_ISLNK fails instead of
    // reading leftover stack bytes.
    memset(&st, 0, sizeof st);
    if (link)
        lstat(path.c_str(), &st);
    else
        stat(path.c_str(), &st);
    return st;
}

// How a write ended.
struct Outcome {
    int result;
    int items;
};

// Writes kNew to path; as another user and under a file-size limit when
// asked, in a child (the user cannot be taken back).
Outcome WriteNew(const std::string &path, bool asOtherUser = false, rlim_t sizeLimit = 0) {
    // Each case expects 0 or 1 items, so a 99 left here cannot pass for a real count.
    Outcome o{99, 99};
    if (!asOtherUser && sizeLimit == 0) {
        o.result = CliWriteWholeFile(path.c_str(), kNew.data(), kNew.size(), &o.items);
        return o;
    }
    const ChildResult r = InChild([&] {
        // The group goes first: once setuid has given up root, setgid would be refused. When the
        // test is not run by root the child keeps its user, who is already an ordinary one. A
        // failed switch returns without printing, which the parse below reports.
        if (asOtherUser && geteuid() == 0 && (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0))
            return;
        if (sizeLimit) {
            // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored,
            // it lets write() fail with an error, so that the function under test can clean up and
            // return its code.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {sizeLimit, sizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Starts at -1 so that an expected count of 0 shows that the function set it.
        int items = -1;
        int result = CliWriteWholeFile(path.c_str(), kNew.data(), kNew.size(), &items);
        printf("%d %d", result, items);
    });
    // Fewer than two numbers means the child ended before its printf; its error output then
    // explains the failure.
    if (sscanf(r.out.c_str(), "%d %d", &o.result, &o.items) != 2) ADD_FAILURE() << r.err;
    return o;
}

// A directory of the test's own, removed afterwards, with the file-creation
// mask 022.
class Scratch {
  public:
    Scratch() {
        char tmpl[] = "/tmp/wholefile.XXXXXX";
        // An empty name marks a failed mkdtemp and keeps the destructor from running its remove
        // command.
        dir_ = mkdtemp(tmpl) ? tmpl : "";
        // Another user must reach the directory's files.
        chmod(dir_.c_str(), 0755);
        // With the mask fixed, a new file's mode can be foreseen whatever the environment: 0666
        // without 022 is 0644.
        oldMask_ = umask(022);
    }
    ~Scratch() {
        umask(oldMask_);
        // Write permission is given back first because a case may leave a directory at 0555, from
        // which an ordinary user could not remove the entries.
        if (!dir_.empty() && system(("chmod -R u+w " + dir_ + " && rm -rf " + dir_).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << dir_;
    }
    // A copy would remove the directory and restore the mask a second time.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    // A directory of the test, owned by the other user when the test runs
    // as root.
    std::string Dir(const std::string &name, mode_t mode) const {
        const std::string d = Path(name);
        mkdir(d.c_str(), 0755);
        if (geteuid() == 0 && chown(d.c_str(), kOtherUser, kOtherUser) != 0) ADD_FAILURE();
        // Set last and by chmod, so that the mode is exact whatever the mask did to mkdir's.
        chmod(d.c_str(), mode);
        return d;
    }
    std::string dir_;

  private:
    mode_t oldMask_;
};

TEST(CliWriteWholeFile, ReplacementKeepsTheFilesModeOwnerAndLinks) {
    struct Case {
        const char *what;
        std::function<std::string(const Scratch &)> arrange;  // the path written
        std::function<void(const Scratch &)> check;
        bool needsRoot = false;
    } cases[] = {
        {"a new file: the mode of a plain open", [](const Scratch &t) { return t.Path("new.rec"); },
         [](const Scratch &t) { EXPECT_EQ(Stat(t.Path("new.rec")).st_mode & 07777, 0644u); }},
        {"the old file's mode",
         [](const Scratch &t) {
             // 0600 differs from the 0644 of a newly created file, so a mode that was not carried
             // over shows.
             Write(t.Path("x.rec"), kOld, 0600);
             return t.Path("x.rec");
         },
         [](const Scratch &t) { EXPECT_EQ(Stat(t.Path("x.rec")).st_mode & 07777, 0600u); }},
        {"the old file's owner",
         [](const Scratch &t) {
             Write(t.Path("x.rec"), kOld, 0640);
             EXPECT_EQ(chown(t.Path("x.rec").c_str(), kOtherUser, kOtherUser), 0);
             return t.Path("x.rec");
         },
         [](const Scratch &t) {
             EXPECT_EQ(Stat(t.Path("x.rec")).st_uid, kOtherUser);
             EXPECT_EQ(Stat(t.Path("x.rec")).st_gid, kOtherUser);
             EXPECT_EQ(Stat(t.Path("x.rec")).st_mode & 07777, 0640u);
         },
         true},
        {"a link planted under the old temporary name is neither followed nor removed",
         [](const Scratch &t) {
             Write(t.Path("x.rec"), kOld);
             Write(t.Path("victim"), "someone else's file");
             // The function's own temporary name has the form .x.rec.XXXXXX with a random ending,
             // so this fixed name must play no part in the write.
             EXPECT_EQ(symlink(t.Path("victim").c_str(), t.Path("x.rec.new").c_str()), 0);
             return t.Path("x.rec");
         },
         [](const Scratch &t) {
             EXPECT_EQ(Read(t.Path("victim")), "someone else's file");
             EXPECT_TRUE(S_ISLNK(Stat(t.Path("x.rec.new"), true).st_mode));
         }},
        {"a linked file: its target is replaced, the link stays",
         [](const Scratch &t) {
             mkdir(t.Path("store").c_str(), 0755);
             Write(t.Path("store/real.rec"), kOld, 0600);
             // The target is relative to the link's directory, not to the working directory, so
             // this also tests how the function joins the two.
             EXPECT_EQ(symlink("store/real.rec", t.Path("link.rec").c_str()), 0);
             return t.Path("link.rec");
         },
         [](const Scratch &t) {
             EXPECT_TRUE(S_ISLNK(Stat(t.Path("link.rec"), true).st_mode));
             EXPECT_EQ(Read(t.Path("store/real.rec")), kNew);
             EXPECT_EQ(Stat(t.Path("store/real.rec")).st_mode & 07777, 0600u);
             // The temporary file is made beside the target, in store, which the common check on
             // the outer directory does not look into.
             EXPECT_EQ(Names(t.Path("store")), std::set<std::string>{"real.rec"});
         }},
        {"a link whose target is missing: the target is created",
         [](const Scratch &t) {
             mkdir(t.Path("store").c_str(), 0755);
             // Nothing exists at the target, so the function takes the path of a new file, but
             // under the target's name.
             EXPECT_EQ(symlink("store/later.rec", t.Path("link.rec").c_str()), 0);
             return t.Path("link.rec");
         },
         [](const Scratch &t) {
             EXPECT_TRUE(S_ISLNK(Stat(t.Path("link.rec"), true).st_mode));
             EXPECT_EQ(Read(t.Path("store/later.rec")), kNew);
         }},
        {"a file with another hard link is written in place",
         [](const Scratch &t) {
             Write(t.Path("a.rec"), kOld);
             EXPECT_EQ(link(t.Path("a.rec").c_str(), t.Path("b.rec").c_str()), 0);
             return t.Path("a.rec");
         },
         [](const Scratch &t) {
             // A rename would give a.rec a new inode and leave b.rec with the old bytes; one
             // shared inode proves the write in place.
             EXPECT_EQ(Stat(t.Path("a.rec")).st_ino, Stat(t.Path("b.rec")).st_ino);
             EXPECT_EQ(Read(t.Path("b.rec")), kNew);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;  // no other owner to keep
        Scratch t;
        const std::string path = c.arrange(t);
        const std::set<std::string> names = Names(t.dir_);
        const Outcome o = WriteNew(path);
        EXPECT_EQ(o.result, CLI_WRITE_OK);
        EXPECT_EQ(o.items, 1);
        EXPECT_EQ(Read(path), kNew);
        std::set<std::string> expected = names;
        // The written name may be new, as in the first case, where the set grows from empty to
        // new.rec. Where it was there already the insert changes nothing.
        expected.insert(path.substr(path.rfind('/') + 1));
        EXPECT_EQ(Names(t.dir_), expected) << "no temporary file is left";
        c.check(t);
    }
}

// Here the failures differ in how far the write got: no file opened, part of the bytes written, or
// all written but not renamed. The write runs as another user where permissions decide, since root
// would pass them.
TEST(CliWriteWholeFile, WhereNoTemporaryFileCanBeMadeOrRenamed) {
    struct Case {
        const char *what;
        std::function<std::string(const Scratch &)> arrange;
        bool asOtherUser;
        rlim_t sizeLimit;
        int result, items;
        std::string after;  // the file's bytes then
        bool needsRoot = false;
    } cases[] = {
        // The directory takes no new file, the file is writable: in place.
        {"a read-only directory",
         [](const Scratch &t) {
             const std::string d = t.Dir("ro", 0755);
             Write(d + "/x.rec", kOld);
             if (geteuid() == 0 && chown((d + "/x.rec").c_str(), kOtherUser, kOtherUser) != 0)
                 ADD_FAILURE();
             // Taken away only after x.rec is in place, because an ordinary user could not create
             // it in a directory of mode 0555.
             chmod(d.c_str(), 0555);
             return d + "/x.rec";
         },
         true, 0, CLI_WRITE_OK, 1, kNew},
        {"a read-only directory without the file",
         [](const Scratch &t) { return t.Dir("ro", 0555) + "/x.rec"; }, true, 0,
         CLI_WRITE_OPEN_FAILED, 0, ""},
        {"a missing directory", [](const Scratch &t) { return t.Path("none/x.rec"); }, false, 0,
         CLI_WRITE_OPEN_FAILED, 0, ""},
        {"a directory in the file's place", [](const Scratch &t) { return t.Dir("d.rec", 0755); },
         false, 0, CLI_WRITE_OPEN_FAILED, 0, ""},
        // Only part of the record fits: the old file stays whole.
        {"a short write",
         [](const Scratch &t) {
             // The limit of 8 lets in 8 of the 21 bytes of kNew. The next write fails, so the item
             // count is 0, the temporary file is removed and the old bytes remain.
             Write(t.Path("x.rec"), kOld);
             return t.Path("x.rec");
         },
         false, 8, CLI_WRITE_FAILED, 0, kOld},
        // A shared directory in which the file belongs to someone else: the
        // temporary file is written but cannot replace it.
        {"the rename refused",
         [](const Scratch &t) {
             const std::string d = t.Path("shared");
             mkdir(d.c_str(), 0755);
             // In a sticky directory anyone may create a file, but another user's file cannot be
             // replaced. The item count is therefore 1, as all bytes reached the temporary file,
             // while the result is a failure.
             chmod(d.c_str(), 01777);
             // Although mode 0666 would allow a write in place, the function does not fall back to
             // one after a refused rename.
             Write(d + "/x.rec", kOld, 0666);
             return d + "/x.rec";
         },
         true, 0, CLI_WRITE_FAILED, 1, kOld, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;  // no other owner
        Scratch t;
        const std::string path = c.arrange(t);
        // The listing covers the directory that holds the file, since that is where a temporary
        // file would be left.
        const std::string dir = path.substr(0, path.rfind('/'));
        const std::set<std::string> names = Names(dir);
        const Outcome o = WriteNew(path, c.asOtherUser, c.sizeLimit);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.items, c.items);
        EXPECT_EQ(Read(path), c.after);
        EXPECT_EQ(Names(dir), names) << "no temporary file is left";
    }
}

}  // namespace

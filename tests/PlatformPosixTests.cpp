// What only a POSIX system can show: case-sensitive file names, terminals, FIFOs, devices, symbolic
// links, modes and signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/File.h"
#include "platform/FileLookup.h"
#include "platform/PseudoTerminal.h"
#include "platform/Signals.h"
#include "platform/UserSettings.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

// All three names match "a.Lng" when case is ignored, so the second lookup has no exact match and
// falls back to name order: "A.lng" comes first because 'A' (0x41) sorts before 'a' (0x61).
TEST(FileLookup, PrefersTheExactNameThenNameOrder) {
    test::TempDir dir;
    test::WriteFile(dir / "a.LNG", "1");
    test::WriteFile(dir / "A.lng", "2");
    test::WriteFile(dir / "a.lng", "3");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.lng"), dir / "a.lng");
    EXPECT_EQ(*FindIgnoringCase(dir.Path(), "a.Lng"), dir / "A.lng");
}

// The redrawn status line needs a terminal that takes escape sequences: TERM=dumb gets plain lines, and so
// does a terminal that does not say what it is.
TEST(Console, RedrawsOnlyOnATerminalThatIsNotDumb) {
    struct Case {
        const char* term;  // nullptr: unset
        bool onTerminal;
        bool redraws;
    };
    const Case cases[] = {
        {"xterm", true, true},
        {nullptr, true, false},   // a terminal that says nothing of itself (a service's, a serial console)
        {"", true, false},        // nor does an empty TERM
        {"dumb", true, false},    // one that takes no escape sequences
        {"xterm", false, false},  // no terminal at all
    };
    // getenv's pointer may be invalidated by the setenv calls below, so the value is copied now,
    // and oldTerm is kept only to tell an unset TERM from an empty one.
    const char* oldTerm = std::getenv("TERM");
    const std::string savedTerm = oldTerm != nullptr ? oldTerm : "";
    // A duplicate of the real standard error lets each case put it back before its EXPECT, so
    // failure messages never land on the pseudo-terminal or the file.
    const int savedErr = dup(STDERR_FILENO);
    std::string error;
    const auto pty = OpenPseudoTerminal(&error);
    ASSERT_TRUE(pty.has_value()) << error;
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    const int slave = open(pty->slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    test::TempDir dir;
    // A regular file stands for a standard error that is not a terminal.
    const int file = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT, 0600);
    for (const Case& c : cases) {
        c.term != nullptr ? setenv("TERM", c.term, 1) : unsetenv("TERM");
        // PrepareConsole looks at descriptor 2, so the case's target must be on that descriptor
        // while it runs.
        dup2(c.onTerminal ? slave : file, STDERR_FILENO);
        const bool redraws = PrepareConsole();
        dup2(savedErr, STDERR_FILENO);
        EXPECT_EQ(redraws, c.redraws) << (c.term != nullptr ? c.term : "(unset)") << " " << c.onTerminal;
    }
    // An unset TERM is unset again rather than set empty, because the cases treat the two as
    // different.
    oldTerm != nullptr ? setenv("TERM", savedTerm.c_str(), 1) : unsetenv("TERM");
    close(file);
    close(slave);
    close(pty->master);
    close(savedErr);
}

// The remembered port lies where the XDG rules put a program's settings: XDG_CONFIG_HOME when it names an
// absolute path, else ~/.config.
TEST(UserSettings, FollowTheXdgRules) {
    struct Case {
        const char* name;
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME set", "/srv/cfg", "/home/tech", "/srv/cfg/progzv"},
        {"XDG_CONFIG_HOME unset", nullptr, "/home/tech", "/home/tech/.config/progzv"},
        {"XDG_CONFIG_HOME empty", "", "/home/tech", "/home/tech/.config/progzv"},
        {"XDG_CONFIG_HOME relative, which the rules ignore", "cfg", "/home/tech",
         "/home/tech/.config/progzv"},
    };
    // Returns nullopt for an unset variable, so that a variable that was unset can be told apart
    // from one set to an empty string.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    };
    // Sets the variable, or unsets it when given nullopt, so one helper serves both the cases and
    // the final restore.
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    const auto xdg = saved("XDG_CONFIG_HOME"), home = saved("HOME");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own XDG_CONFIG_HOME; a value left from the previous case would
        // hide the unset case.
        restore("XDG_CONFIG_HOME", c.xdg != nullptr ? std::optional<std::string>(c.xdg) : std::nullopt);
        setenv("HOME", c.home, 1);
        EXPECT_EQ(UserSettingsFolder(), std::filesystem::path(c.folder));
    }
    restore("XDG_CONFIG_HOME", xdg);
    restore("HOME", home);
}

// The expected messages are the path, ": " and the system's text for the error, as with strerror.
TEST(File, KeepsTheSystemsReason) {
    test::TempDir dir;
    InputFile in;
    EXPECT_FALSE(in.Open(dir / "missing.bin"));
    EXPECT_EQ(in.Error(), (dir / "missing.bin").string() + ": No such file or directory");
    EXPECT_FALSE(in.Open(dir.Path()));
    EXPECT_NE(in.Error().find("Is a directory"), std::string::npos);
    OutputFile out;
    // Two missing folders, so the failure comes from the path, not from the file.
    EXPECT_FALSE(out.Open(dir / "no" / "such" / "folder.bin"));
    EXPECT_NE(out.Error().find("No such file or directory"), std::string::npos);
}

namespace fs = std::filesystem;

// Reads the whole file as text so contents compare directly with string literals.
std::string Text(const fs::path& path) {
    const auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(File, ReadsOnlyRegularFilesNoLargerThanTheirKindCanBe) {
    test::TempDir dir;
    test::WriteFile(dir / "ten.bin", "0123456789");
    fs::create_symlink(dir / "ten.bin", dir / "link.bin");
    // A FIFO that nothing writes to: reading it would block, so Open must refuse it by its type.
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.bin");
    struct Case {
        const char* name;
        std::string file;
        // The size limit for the file's kind; AnySize sets no limit, and a file of exactly this
        // size is still accepted.
        std::uint64_t largest;
        std::string error;  // after "PATH: "; empty: it opens
    };
    const std::vector<Case> cases = {
        {"a regular file", "ten.bin", AnySize, ""},
        {"exactly as large as its kind can be", "ten.bin", 10, ""},
        {"larger than its kind can be", "ten.bin", 9, "too large (10 bytes; at most 9)"},
        {"a link to a regular file", "link.bin", AnySize, ""},
        // Both would never end: a FIFO waits for a writer, /dev/zero never runs dry.
        {"a FIFO", "fifo.bin", AnySize, "not a regular file (a FIFO, a device or a socket is not read)"},
        {"a link to /dev/zero", "zero.bin", AnySize,
         "not a regular file (a FIFO, a device or a socket is not read)"},
        {"a folder", ".", AnySize, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.file;
        InputFile in;
        const bool opened = in.Open(path, c.largest);
        // Open succeeds exactly when the case expects no error.
        EXPECT_EQ(opened, c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(in.Error(), path.string() + ": " + c.error);
            continue;
        }
        // The buffer has room for 16 bytes, so getting 10 back shows the read stops at the end of
        // the ten-byte file.
        std::array<std::byte, 16> bytes{};
        EXPECT_EQ(in.Size(), 10u);
        EXPECT_EQ(in.Read(bytes), 10u);
    }
}

// Sets the umask for the length of a test.
class Umask {
public:
    // umask returns the mask it replaces; that mask is kept so the destructor can restore it for
    // later cases and tests.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Keeps only the twelve mode bits, so the result compares directly with the expected perms.
fs::perms ModeOf(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

TEST(ReplacementFile, ReplacesOnlyRegularFilesAndKeepsTheirMode) {
    using P = fs::perms;
    struct Case {
        const char* name;
        // Runs inside the case's fresh temporary folder; a no-op leaves "out.bin" absent.
        std::function<void(const fs::path& dir)> before;  // makes "out.bin" (or not)
        mode_t umask;
        std::string error;  // after "PATH: "; empty: written
        // Expected mode of the written file; left unused when the case expects an error.
        fs::perms mode = P::none;
        // The file that ends up holding the bytes, relative to the folder; it differs from
        // "out.bin" only when a link leads elsewhere.
        std::string writtenTo = "out.bin";
    };
    // Builds a before step that makes "out.bin" with an existing mode, to show the replacement
    // keeps that mode whatever the umask.
    const auto file = [](P mode) {
        return [mode](const fs::path& dir) {
            test::WriteFile(dir / "out.bin", "previous");
            fs::permissions(dir / "out.bin", mode);
        };
    };
    const P rw = P::owner_read | P::owner_write;
    // For new files the expected modes equal 0666 less the umask: 0666 & ~022 = 0644 (rw plus
    // group and others read), and 0666 & ~077 = 0600.
    const std::vector<Case> cases = {
        {"a new file gets what the umask allows", [](const fs::path&) {}, 022, "",
         rw | P::group_read | P::others_read},
        {"a stricter umask", [](const fs::path&) {}, 077, "", rw},
        {"the previous file's mode stays", file(rw), 022, "", rw},
        {"also a wider one", file(rw | P::group_read | P::group_write | P::owner_exec), 077, "",
         rw | P::group_read | P::group_write | P::owner_exec},
        {"a FIFO is not replaced",
         [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "out.bin").c_str(), 0600), 0); }, 022,
         "not a regular file (a device, a FIFO or a socket is not replaced)"},
        {"a link to a device is not followed onto it",
         [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "out.bin"); }, 022,
         "not a regular file (a device, a FIFO or a socket is not replaced)"},
        {"a folder is not replaced", [](const fs::path& dir) { fs::create_directory(dir / "out.bin"); }, 022,
         "Is a directory"},
        {"a link is written through to its file",
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             test::WriteFile(dir / "real" / "package.bin", "previous");
             fs::permissions(dir / "real" / "package.bin", rw);
             // A relative link target resolves against the link's own folder, giving
             // dir/real/package.bin.
             fs::create_symlink("real/package.bin", dir / "out.bin");
         },
         022, "", rw, "real/package.bin"},
        {"a link that leads nowhere yet makes its file",
         [](const fs::path& dir) {
             fs::create_directory(dir / "real");
             // The link points at a file that does not exist yet; the file is created with the
             // umask's mode, 0644.
             fs::create_symlink(dir / "real" / "new.bin", dir / "out.bin");
         },
         022, "", rw | P::group_read | P::others_read, "real/new.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        c.before(dir.Path());
        // symlink_status records "out.bin" itself, a link as a link, and not_found when the before
        // step made nothing.
        const fs::file_status before = fs::symlink_status(dir / "out.bin");
        // The umask is set after the before step, so it governs only what ReplacementFile creates.
        Umask mask(c.umask);
        ReplacementFile out;
        const bool opened = out.Open(dir / "out.bin");
        if (!c.error.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(out.Error(), (dir / "out.bin").string() + ": " + c.error);
            // A refused open must leave "out.bin" of the same type it had.
            EXPECT_EQ(fs::symlink_status(dir / "out.bin").type(), before.type()) << "left as it was";
            continue;
        }
        ASSERT_TRUE(opened) << out.Error();
        // A string_view carries no terminator, so exactly the four bytes "next" are written.
        out.Write(std::as_bytes(std::span(std::string_view("next"))));
        ASSERT_TRUE(out.Commit()) << out.Error();
        EXPECT_EQ(out.WrittenFile(), dir / c.writtenTo);
        // ThroughLink is expected to be true exactly when the bytes went somewhere other than
        // "out.bin".
        EXPECT_EQ(out.ThroughLink(), c.writtenTo != "out.bin");
        EXPECT_EQ(Text(dir / c.writtenTo), "next");
        EXPECT_EQ(ModeOf(dir / c.writtenTo), c.mode);
        // A name that did not exist becomes a regular file; a link stays a link, because its
        // target was written instead.
        EXPECT_EQ(fs::symlink_status(dir / "out.bin").type(),
                  before.type() == fs::file_type::not_found ? fs::file_type::regular : before.type());
    }
}

// A workspace written into a folder stays in it: a link of the file's name is replaced itself, whatever
// it led to, and where it led is left alone.
TEST(ReplacementFile, ReplacesALinkItselfWhenAsked) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& dir)> before;  // makes the link "out.bin"
    };
    const Case cases[] = {
        {"a link to a file outside",
         [](const fs::path& dir) {
             // The "outside" folder already exists here, because the loop creates it before
             // calling the before step.
             test::WriteFile(dir / "outside" / "file.bin", "theirs");
             fs::create_symlink(dir / "outside" / "file.bin", dir / "out.bin");
         }},
        {"a link that leads nowhere",
         [](const fs::path& dir) { fs::create_symlink(dir / "outside" / "new.bin", dir / "out.bin"); }},
        {"a link to a folder",
         [](const fs::path& dir) { fs::create_directory_symlink(dir / "outside", dir / "out.bin"); }},
        {"a loop of links",
         [](const fs::path& dir) {
             // Each link points at the other, so following either never reaches a file.
             fs::create_symlink(dir / "other.bin", dir / "out.bin");
             fs::create_symlink(dir / "out.bin", dir / "other.bin");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Made before each before step, because the steps put files and link targets into it.
        fs::create_directory(dir / "outside");
        c.before(dir.Path());
        const auto outsideBefore = fs::directory_iterator(dir / "outside");
        std::vector<std::string> before;
        for (const auto& entry : outsideBefore)
            before.push_back(entry.path().filename().string());
        ReplacementFile out;
        // replaceLink asks for the link named "out.bin" to be replaced by a regular file rather
        // than written through.
        ASSERT_TRUE(out.Open(dir / "out.bin", {.replaceLink = true})) << out.Error();
        out.Write(std::as_bytes(std::span(std::string_view("ours"))));
        ASSERT_TRUE(out.Commit()) << out.Error();
        EXPECT_FALSE(out.ThroughLink());
        EXPECT_EQ(fs::symlink_status(dir / "out.bin").type(), fs::file_type::regular);
        EXPECT_EQ(Text(dir / "out.bin"), "ours");
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(dir / "outside"))
            after.push_back(entry.path().filename().string());
        // The outside folder's entries must be the same names before and after, so nothing was
        // created or removed where a link led.
        EXPECT_EQ(after, before);
        // Only the first case puts a file outside; its content must remain the other program's.
        if (fs::exists(dir / "outside" / "file.bin")) {
            EXPECT_EQ(Text(dir / "outside" / "file.bin"), "theirs");
        }
    }
}

// A writable file in a folder that is not: the reason is the folder's, and the message says so.
TEST(ReplacementFile, SaysWhereItsTemporaryFileCannotBeCreated) {
    test::TempDir dir;
    // The parent folder "missing" does not exist, so the temporary file beside the target cannot
    // be made.
    const fs::path missing = dir / "missing" / "Fw.bin";
    ReplacementFile out;
    EXPECT_FALSE(out.Open(missing));
    EXPECT_EQ(out.Error(), missing.string() + ": the temporary file beside it cannot be created in " +
                               (dir / "missing").string() + ": No such file or directory");

    // Root may create files in any folder: the open is tried by a child that gave its rights away first.
    fs::permissions(dir.Path(), fs::perms::all);
    fs::create_directory(dir / "locked");
    const fs::path package = dir / "locked" / "Fw.bin";
    test::WriteFile(package, "previous");
    // The package itself is writable by everyone, so only the folder's lack of write permission
    // can stop the open.
    fs::permissions(package, fs::perms::all);
    // Mode 0555: anyone may list and enter the folder, but no one may create files in it.
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir / "locked", readOnly);
    const std::string expected = package.string() + ": the temporary file beside it cannot be created in " +
                                 (dir / "locked").string() + ": Permission denied";
    // Returns nullopt when root cannot be given up (see the skip below); "opened" distinguishes an
    // unexpected success from any error text.
    const std::optional<std::string> report = test::ReportAsNobody([&] {
        ReplacementFile locked;
        return locked.Open(package) ? std::string("opened") : locked.Error();
    });
    // Write permission is restored before a possible skip, so the folder's entries can still be
    // removed afterwards.
    fs::permissions(dir / "locked", fs::perms::owner_all, fs::perm_options::add);
    if (!report) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(*report, expected);
    // A refused replacement leaves the old package's bytes as they were.
    EXPECT_EQ(Text(package), "previous");
}

// The build's temporary file goes when Ctrl-C, SIGTERM or SIGHUP ends the program, in a child that really
// ends; also when the program waited for a stop (an upload) and a second signal ends it at once.
TEST(ReplacementFile, AStopRemovesItsTemporaryFile) {
    struct Case {
        const char* name;
        std::vector<int> signals;  // the last one ends the program
        bool stopAwaited;          // a StopRequests object lives
    };
    const Case cases[] = {
        {"Ctrl-C", {SIGINT}, false},
        {"SIGTERM", {SIGTERM}, false},
        {"SIGHUP", {SIGHUP}, false},
        {"a second Ctrl-C while a stop is awaited", {SIGINT, SIGINT}, true},
        {"Ctrl-C after SIGHUP while a stop is awaited", {SIGHUP, SIGINT}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "Fw_Zv410k.bin", "previous");
        // Each case runs in a child, because the signals end the process that receives them.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Installs the cleanup before the replacement file exists, so a signal at any later
            // point finds it in place.
            CleanUpOnStop();
            std::optional<StopRequests> stops;
            if (c.stopAwaited) stops.emplace();
            ReplacementFile out;
            // Exit code 2 marks a failed open and 3 marks a child that outlived its signals;
            // either shows up as a non-signal exit in the parent's check.
            if (!out.Open(dir / "Fw_Zv410k.bin")) ::_exit(2);
            out.Write(std::as_bytes(std::span(std::string_view("half of the next"))));
            for (int signal : c.signals)
                ::raise(signal);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must have been ended by a signal; if it exited instead, its exit code is
        // shown.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        // Only the last signal ends the child; the earlier one in a case only starts a stop that
        // is being waited for.
        EXPECT_EQ(WTERMSIG(status), c.signals.back());
        EXPECT_EQ(Text(dir / "Fw_Zv410k.bin"), "previous");
        // Only the original file remains in the folder, so the temporary file holding half of the
        // next package was removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1) << "no fragment left";
    }
}

}  // namespace
}  // namespace zv

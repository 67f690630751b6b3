// What the process meets on POSIX around reading and saving: a FIFO given as
// FILE, a closed standard output, a file-size limit, a target this user may
// not write, and the owner of a replaced file.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pkg/save.hpp"
#include "process.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

const std::string SAMPLE = std::string(QUIREPAD_SOURCE_DIR) + "/samples/sample.docx";
constexpr uid_t NOBODY = 65534;

// How the child is set up before quirepad starts in it.
struct Child {
    std::string cwd;
    std::string input;              // standard input (from a file)
    bool closed_stdout = false;     // standard output a pipe nobody reads
    rlim_t file_size_limit = 0;     // RLIMIT_FSIZE in bytes; 0 leaves it
    bool as_nobody = false;         // run as user and group 65534
};

struct Ran {
    int status = -1;  // exit status, -1 when a signal ended it
    int signal = 0;
    std::string out, err;
};

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs quirepad with the child's signal dispositions at their defaults, as a
// shell starts it, so that the program's own handling is what is tested.
Ran run(const Child& c, const std::vector<std::string>& args) {
    const std::string in = c.cwd + "/child.in", out = c.cwd + "/child.out", err = c.cwd + "/child.err";
    std::ofstream(in, std::ios::binary) << c.input;
    int closed[2] = {-1, -1};
    if (c.closed_stdout) {
        if (::pipe(closed) != 0) return {};
        ::close(closed[0]);
    }
    std::string exe = QUIREPAD_EXE;
    if (c.as_nobody) {
        // A copy in the scratch folder, since the build may lie in a folder
        // (such as /root) that the other user can't enter.
        exe = c.cwd + "/quirepad";
        fs::copy_file(QUIREPAD_EXE, exe, fs::copy_options::overwrite_existing);
        fs::permissions(exe, fs::perms(0755));
    }
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        int fd_in = ::open(in.c_str(), O_RDONLY);
        int fd_out = c.closed_stdout ? closed[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd_in < 0 || fd_out < 0 || fd_err < 0) ::_exit(120);
        ::dup2(fd_in, 0);
        ::dup2(fd_out, 1);
        ::dup2(fd_err, 2);
        if (::chdir(c.cwd.c_str()) != 0) ::_exit(121);
        if (c.as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0))
            ::_exit(122);
        if (c.file_size_limit) {
            struct rlimit lim {c.file_size_limit, c.file_size_limit};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(123);
        }
        ::execv(argv[0], argv.data());
        ::_exit(124);
    }
    if (c.closed_stdout) ::close(closed[1]);
    Ran r;
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid) return r;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

class InputSave : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("inputsave");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string copy_sample(const std::string& name) const {
        fs::copy_file(SAMPLE, path(name), fs::copy_options::overwrite_existing);
        return path(name);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with(".quirepad-")) out.push_back(e.path().string());
        return out;
    }
    std::string dir_;
};

const std::string INIT = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n";

std::string see_call(const std::string& file) {
    return "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"quirepad_see\","
           "\"arguments\":{\"path\":\"" + file + "\"}}}\n";
}

TEST_F(InputSave, AFifoIsRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkfifo(path("pipe.docx").c_str(), 0600), 0);
    auto see = testproc::run_quirepad({"see", "pipe.docx"}, {}, dir_);
    EXPECT_FALSE(see.timed_out);
    EXPECT_EQ(see.exit_status, 1);
    EXPECT_EQ(see.err, "error: can't read pipe.docx: not a regular file\n");

    auto mcp = testproc::run_quirepad(
        {"mcp"}, INIT + see_call("pipe.docx") + "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n", dir_);
    EXPECT_FALSE(mcp.timed_out);
    EXPECT_EQ(mcp.exit_status, 0) << mcp.err;
    EXPECT_NE(mcp.out.find("can't read pipe.docx: not a regular file"), std::string::npos) << mcp.out;
    EXPECT_NE(mcp.out.find("{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{}}"), std::string::npos) << mcp.out;

    // A link to a device is followed and refused the same way.
    fs::create_symlink("/dev/zero", path("zero.docx"));
    auto zero = testproc::run_quirepad({"see", "zero.docx"}, {}, dir_);
    EXPECT_EQ(zero.exit_status, 1);
    EXPECT_EQ(zero.err, "error: can't read zero.docx: not a regular file\n");
}

// OUT that is a device, FIFO or socket, or a link to one, is refused as
// input reading refuses one: the node stays what it was, nothing is written.
//
// Only nodes made here are used: a build with this fault would replace the
// machine's own /dev/null.
TEST_F(InputSave, AnOutThatIsNoRegularFileIsRefusedAndLeftAlone) {
    copy_sample("a.docx");
    ASSERT_EQ(::mkfifo(path("fifo.docx").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = path("sock.docx");
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink("fifo.docx", path("fifo-link.docx"));
    std::vector<std::string> outs{"fifo.docx", "sock.docx", "fifo-link.docx"};
    // Root may make a null device of its own, under a name the kind check
    // takes, and a link to it.
    if (::mknod(path("null.docx").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        fs::create_symlink("null.docx", path("null-link.docx"));
        outs.push_back("null.docx");
        outs.push_back("null-link.docx");
    }
    auto kind = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    for (const std::string& out : outs) {
        SCOPED_TRACE(out);
        const auto before = kind(path(out));
        auto r = testproc::run_quirepad({"do", "a.docx", "replace p1 'X'", "--out", out}, {}, dir_);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "error: " + out + " is not a regular file; save to another path. The original is unchanged.\n");
        EXPECT_EQ(kind(path(out)), before);
        EXPECT_NE(before, static_cast<unsigned>(S_IFREG));
        EXPECT_TRUE(leftovers().empty());
    }
    EXPECT_EQ(slurp(path("a.docx")), slurp(SAMPLE));
    ::close(sock);
}

TEST_F(InputSave, AClosedStandardOutputIsAnErrorNotASignal) {
    copy_sample("s.docx");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    for (const Case& c : {Case{{"see", "s.docx"}, ""}, Case{{"mcp"}, INIT}}) {
        Child child;
        child.cwd = dir_;
        child.input = c.input;
        child.closed_stdout = true;
        Ran r = run(child, c.args);
        EXPECT_EQ(r.signal, 0) << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, "error: writing to standard output: Broken pipe (os error 32)\n");
    }
}

TEST_F(InputSave, AFileSizeLimitFailsTheSaveAndLeavesNoTemporaryFile) {
    const std::string target = copy_sample("big.docx");
    Child child;
    child.cwd = dir_;
    child.file_size_limit = 4096;
    Ran r = run(child, {"do", "big.docx", "replace p1 'Hello'"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't save big.docx: writing the new file failed (File too large (os error 27)); "
                     "save to another path. The original is unchanged.\n");
    EXPECT_EQ(slurp(target), slurp(SAMPLE));
    EXPECT_TRUE(leftovers().empty());
}

// A disk that fills up during the save: the message says so, names FILE
// rather than the temporary file that is gone, and FILE stays as it was.
TEST_F(InputSave, AFullDiskFailsTheSaveAndSaysTheOriginalIsUnchanged) {
    const std::string disk = path("disk");
    fs::create_directory(disk);
    // A small file system of its own, which only root can mount.
    if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=1m tmpfs " + disk + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)std::system(("umount " + at).c_str()); }
    } unmount{disk};
    // A package that fills more than half of the disk, so that its new copy
    // can't fit beside it.
    std::string noise(640 * 1024, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string target = disk + "/full.docx";
    fs::copy_file(SAMPLE, target);
    std::ofstream(path("noise.bin"), std::ios::binary) << noise;
    auto added = testproc::run_process({"/usr/bin/python3", "-c",
                                   "import sys, zipfile\n"
                                   "with zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_STORED) as z:\n"
                                   "    z.writestr('word/media/noise.bin', open(sys.argv[2], 'rb').read())\n",
                                   target, path("noise.bin")});
    ASSERT_EQ(added.exit_status, 0) << added.err;
    const std::string before = slurp(target);
    auto r = testproc::run_quirepad({"do", "full.docx", "replace p1 'Hello'"}, {}, disk);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "error: can't save full.docx: the disk is full (No space left on device (os error 28)); "
                     "free some space or save to another disk. The original is unchanged.\n");
    EXPECT_EQ(slurp(target), before);
    for (const auto& e : fs::directory_iterator(disk))
        EXPECT_FALSE(e.path().filename().string().starts_with(".quirepad-")) << e.path();
}

// The system's access check, not the mode bits, decides: a file with write
// bits for others than this user is refused, even in a folder this user may
// write.
TEST_F(InputSave, ATargetThisUserMayNotWriteIsRefused) {
    const std::string target = copy_sample("theirs.docx");
    const std::string refusal = "error: theirs.docx is read-only; clear it or save to another path. "
                                "The original is unchanged.\n";
    if (::geteuid() == 0) {
        // Root's own 0644 file in a folder everyone may write, edited by
        // another user.
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        Child child;
        child.cwd = dir_;
        child.as_nobody = true;
        Ran r = run(child, {"do", "theirs.docx", "replace p1 'Hello'"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, refusal);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    } else {
        // The owner's own bits say no, the group's say yes.
        ASSERT_EQ(::chmod(target.c_str(), 0464), 0);
        auto r = testproc::run_quirepad({"do", "theirs.docx", "replace p1 'Hello'"}, {}, dir_);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, refusal);
    }
    EXPECT_EQ(slurp(target), slurp(SAMPLE));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(InputSave, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const std::string target = path("owned.docx");
    std::ofstream(target, std::ios::binary) << "old";
    ASSERT_EQ(::chown(target.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(pkg::save_atomically(target, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, NOBODY);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(target), "new");
}

}  // namespace

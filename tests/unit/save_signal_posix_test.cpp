// A real signal sent to a real quirepad process while it writes the
// temporary file of a large package: the file is removed before the process
// ends, the process ends as the signal ends it, and FILE stays as it was.
//
// The moment is not left to chance: the test watches the folder (inotify)
// and stops the child (SIGSTOP) as soon as the temporary file appears, then
// sends the signal and lets the child go on.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}


class SaveSignal : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testfs::make_temp_dir("signal");
        ASSERT_FALSE(dir_.empty());
        original_ = testfs::large_sample_docx(48u << 20);
        ASSERT_FALSE(original_.empty());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with(".quirepad-")) out.push_back(e.path().string());
        return out;
    }

    // Starts `quirepad do big.docx ...` in the folder, with every signal at
    // its default action except `ignored` (0: none), as a shell would start it.
    pid_t start(int ignored) {
        const std::string exe = QUIREPAD_EXE, err = dir_ + "/child.err";
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_DFL);
            if (ignored) std::signal(ignored, SIG_IGN);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            int null = ::open("/dev/null", O_RDWR);
            int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (null < 0 || fd_err < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(120);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(fd_err, 2);
            ::execl(exe.c_str(), exe.c_str(), "do", "big.docx", "replace p1 'Interrupted'", nullptr);
            ::_exit(124);
        }
        return pid;
    }

    // Runs one save and sends `sig` while its temporary file exists. Returns
    // the wait status, or -1 when the save finished before the temporary
    // file could be caught (the caller tries again).
    int interrupt(int sig, int ignored = 0) {
        {
            std::ofstream(dir_ + "/big.docx", std::ios::binary) << original_;
        }
        int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, dir_.c_str(), IN_CREATE) < 0) return -2;
        pid_t pid = start(ignored);
        if (pid < 0) return -2;
        std::string temp;
        alignas(struct inotify_event) char buf[4096];
        while (temp.empty()) {
            struct pollfd p {watch, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            ssize_t n = ::read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<struct inotify_event*>(buf + at);
                std::string name = e->len ? e->name : "";
                if (name.starts_with(".quirepad-")) {
                    ::kill(pid, SIGSTOP);
                    temp = dir_ + "/" + name;
                    break;
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
        ::close(watch);
        struct stat st {};
        // Stopped, the child can't be past its rename unless it got there first.
        bool caught = !temp.empty() && ::stat(temp.c_str(), &st) == 0;
        if (caught) ::kill(pid, sig);
        ::kill(pid, SIGCONT);
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -2;
        return caught ? status : -1;
    }

    std::string dir_;
    std::string original_;
};

TEST_F(SaveSignal, TheTemporaryFileGoesWithTheProcess) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        int status = -1;
        for (int attempt = 0; attempt < 5 && status == -1; ++attempt) status = interrupt(sig);
        ASSERT_GE(status, 0) << "the temporary file was never caught";
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_TRUE(slurp(dir_ + "/big.docx") == original_) << "FILE changed";
    }
}

// A signal the caller ignores (nohup) stays ignored: the save goes through.
TEST_F(SaveSignal, AnIgnoredSignalStaysIgnored) {
    int status = -1;
    for (int attempt = 0; attempt < 5 && status == -1; ++attempt) status = interrupt(SIGHUP, SIGHUP);
    ASSERT_GE(status, 0) << "the temporary file was never caught";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir_ + "/child.err");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(slurp(dir_ + "/big.docx") == original_);
}

}  // namespace

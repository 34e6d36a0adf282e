// The ground of the platform: whole writes and reads that survive short transfers and signals,
// positioned transfers that fail where the file ends, and the signal guard's masks.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/io/posix_io.h"
#include "platform/io/signals_held.h"

namespace {

std::atomic<int> alarms{0};
void count_alarm(int) {
    alarms++;
}

// A file in the test's own temporary folder, removed with the fixture.
class PosixIo : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/rudivezu-io.XXXXXX";
        fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
    }
    void TearDown() override {
        ::close(fd);
        ::unlink(path.c_str());
    }
    int fd = -1;
    std::string path;
};

TEST_F(PosixIo, WritesAllThroughAPipeThatTakesLessThanAsked) {
    // A write into a full pipe is cut short; the reader drains it while a timer keeps interrupting
    // the writer, so both the short write and EINTR are met.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    struct sigaction sa {};
    sa.sa_handler = count_alarm; // no SA_RESTART: the write sees EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(p[1]);
        std::vector<unsigned char> got;
        unsigned char buffer[4096];
        long n;
        while ((n = read_some(p[0], buffer, sizeof buffer)) > 0) {
            got.insert(got.end(), buffer, buffer + n);
            ::usleep(50);
        }
        ::_exit(got == data ? 0 : 1);
    }
    ::close(p[0]);
    itimerval every_ms{{0, 1000}, {0, 1000}};
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);
    EXPECT_TRUE(write_all(p[1], data.data(), data.size()));
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    ::close(p[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader got other bytes";
}

TEST_F(PosixIo, AWriteThatTheHostRefusesIsAFailure) {
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(write_all(full, "x", 1));
    ::close(full);
    EXPECT_FALSE(write_all(-1, "x", 1));
    EXPECT_TRUE(write_all(fd, "", 0)); // nothing to write is done at once
}

TEST_F(PosixIo, PositionedTransfersAreWholeOrFail) {
    ASSERT_TRUE(pwrite_all(fd, 10, "abc", 3));
    char got[4] = {};
    ASSERT_TRUE(pread_all(fd, 10, got, 3));
    EXPECT_STREQ(got, "abc");
    char gap[10];
    ASSERT_TRUE(pread_all(fd, 0, gap, sizeof gap)); // the hole before reads as zeros
    EXPECT_EQ(std::string(gap, sizeof gap), std::string(10, '\0'));
    // The file ends at 13: a read that would pass its end fails rather than come back short.
    EXPECT_FALSE(pread_all(fd, 11, got, 3));
    EXPECT_FALSE(pread_all(-1, 0, got, 1));
    EXPECT_FALSE(pwrite_all(-1, 0, "x", 1));
    EXPECT_EQ(read_some(fd, got, 0), 0);
    EXPECT_EQ(close_descriptor(::dup(fd)), 0);
    EXPECT_EQ(close_descriptor(-1), -1);
}

TEST(SignalsHeldGuard, HoldsWhileItLivesAndPutsTheMaskBack) {
    sigset_t empty, now;
    sigemptyset(&empty);
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, &empty, nullptr), 0);
    {
        SignalsHeld held{SIGTERM, SIGINT};
        ::sigprocmask(SIG_SETMASK, nullptr, &now);
        EXPECT_EQ(sigismember(&now, SIGTERM), 1);
        EXPECT_EQ(sigismember(&now, SIGINT), 1);
        EXPECT_EQ(sigismember(&now, SIGHUP), 0);
        EXPECT_EQ(sigismember(&held.before(), SIGTERM), 0);
        {
            SignalsHeld all{AllSignals{}};
            ::sigprocmask(SIG_SETMASK, nullptr, &now);
            EXPECT_EQ(sigismember(&now, SIGHUP), 1);
            // The outer guard's signals were held before the inner one began: they stay held
            // in the inner guard's "before", and opening the held ones lets all of them through.
            EXPECT_EQ(sigismember(&all.before(), SIGTERM), 1);
            sigset_t open = all.before_with_held_open();
            EXPECT_EQ(sigismember(&open, SIGTERM), 0);
        }
        ::sigprocmask(SIG_SETMASK, nullptr, &now);
        EXPECT_EQ(sigismember(&now, SIGHUP), 0);
        EXPECT_EQ(sigismember(&now, SIGTERM), 1);
    }
    ::sigprocmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0);
    EXPECT_EQ(sigismember(&now, SIGINT), 0);
}

TEST(SignalsHeldGuard, ASignalRaisedWhileHeldArrivesWhenTheGuardEnds) {
    struct sigaction sa {};
    sa.sa_handler = count_alarm;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    alarms = 0;
    {
        SignalsHeld held{SIGALRM};
        ::raise(SIGALRM);
        EXPECT_EQ(alarms.load(), 0);
    }
    EXPECT_EQ(alarms.load(), 1);
    ::sigaction(SIGALRM, &old, nullptr);
}

// A guard of every signal inside another leaves the mask to the outer one: a signal raised inside
// waits past the inner guard's end and arrives at the outer's.
TEST(SignalsHeldGuard, ANestedGuardOfEverySignalKeepsThemHeldUntilTheOuterEnds) {
    struct sigaction sa {};
    sa.sa_handler = count_alarm;
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    alarms = 0;
    sigset_t now;
    {
        SignalsHeld outer{AllSignals{}};
        {
            SignalsHeld inner{AllSignals{}};
            ::raise(SIGALRM);
            EXPECT_EQ(sigismember(&inner.before(), SIGALRM), 1);
        }
        ::sigprocmask(SIG_SETMASK, nullptr, &now);
        EXPECT_EQ(sigismember(&now, SIGALRM), 1);
        EXPECT_EQ(alarms.load(), 0);
        {
            SignalsHeld again{AllSignals{}}; // the count of guards came back down
        }
        EXPECT_EQ(alarms.load(), 0);
    }
    EXPECT_EQ(alarms.load(), 1);
    ::sigprocmask(SIG_SETMASK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGALRM), 0);
    ::sigaction(SIGALRM, &old, nullptr);
}

} // namespace

// The terminal key decoder: byte sequences of xterm, tmux, rxvt and the Linux console to BIOS
// words, and the ESC timeout over a pipe.
#include "platform/input/key_decoder.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {
// Decodes all of bytes as if they arrived together and then the ESC timeout passed.
std::vector<uint16_t> words_of(const std::string& bytes, uint8_t erase = 0x7F) {
    std::vector<uint16_t> words;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        DecodeResult r = decode_key(p, left, erase, false);
        if (r.status == DECODE_NEED_MORE) r = decode_key(p, left, erase, true);
        EXPECT_NE(r.status, DECODE_NEED_MORE);
        EXPECT_GT(r.used, 0u);
        if (r.used == 0 || r.used > left) break;
        if (r.status == DECODE_WORD) words.push_back(r.word);
        p += r.used;
        left -= r.used;
    }
    return words;
}

struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint16_t> words;
};

// clang-format off
const Case cases[] = {
    // Single bytes.
    {"Enter", "\r", {0x1C0D}},
    {"Backspace (erase character)", "\x7f", {0x0E08}},
    {"Tab", "\t", {0x0F09}},
    {"Ctrl+C", "\x03", {0x2E03}},
    {"Ctrl+A", "\x01", {0x1E01}},
    {"Ctrl+H is not Backspace here", "\x08", {0x2308}},
    {"Ctrl+2", std::string(1, '\0'), {0x0300}},
    {"letters, digits, shifted", "aA1! ~", {0x1E61, 0x1E41, 0x0231, 0x0221, 0x3920, 0x297E}},
    {"ESC alone", "\x1b", {0x011B}},
    {"Shift+Tab", "\x1b[Z", {0x0F00}},
    // Function keys, xterm.
    {"F1..F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
    {"F5..F12", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {0x3F00, 0x4000, 0x4100, 0x4200, 0x4300, 0x4400, 0x8500, 0x8600}},
    {"Shift/Ctrl/Alt+F1", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", {0x5400, 0x5E00, 0x6800}},
    {"Shift/Ctrl/Alt+F10", "\x1b[21;2~\x1b[21;5~\x1b[21;3~", {0x5D00, 0x6700, 0x7100}},
    {"Shift/Ctrl/Alt+F11", "\x1b[23;2~\x1b[23;5~\x1b[23;3~", {0x8700, 0x8900, 0x8B00}},
    {"Shift/Ctrl/Alt+F12", "\x1b[24;2~\x1b[24;5~\x1b[24;3~", {0x8800, 0x8A00, 0x8C00}},
    {"Shift+F1 as SS3 with modifier", "\x1bO2P\x1bO1;5Q", {0x5400, 0x5F00}},
    // Cursor and editing keys.
    {"arrows CSI and SS3", "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD",
     {0x48E0, 0x50E0, 0x4DE0, 0x4BE0, 0x48E0, 0x4BE0}},
    {"Ctrl+arrows", "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D", {0x8DE0, 0x91E0, 0x74E0, 0x73E0}},
    {"Alt+arrows", "\x1b[1;3A\x1b[1;3B\x1b[1;3C\x1b[1;3D", {0x9800, 0xA000, 0x9D00, 0x9B00}},
    {"Shift+Up is Up", "\x1b[1;2A", {0x48E0}},
    {"Alt wins over Ctrl, Ctrl over Shift", "\x1b[1;7A\x1b[1;6D", {0x9800, 0x73E0}},
    {"Home/End letters", "\x1b[H\x1b[F\x1bOH\x1bOF", {0x47E0, 0x4FE0, 0x47E0, 0x4FE0}},
    {"Home/End numbers", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0x47E0, 0x4FE0, 0x47E0, 0x4FE0}},
    {"Ctrl/Alt+Home/End", "\x1b[1;5H\x1b[1;5F\x1b[1;3H\x1b[1;3F\x1b[1;5~",
     {0x77E0, 0x75E0, 0x9700, 0x9F00, 0x77E0}},
    {"PgUp/PgDn", "\x1b[5~\x1b[6~\x1b[5;5~\x1b[6;5~\x1b[5;3~\x1b[6;3~",
     {0x49E0, 0x51E0, 0x84E0, 0x76E0, 0x9900, 0xA100}},
    {"Ins/Del", "\x1b[2~\x1b[3~\x1b[2;5~\x1b[3;5~\x1b[2;3~\x1b[3;3~",
     {0x52E0, 0x53E0, 0x92E0, 0x93E0, 0xA200, 0xA300}},
    {"keypad application mode", "\x1bOM\x1bOo\x1bOp", {0xE00D, 0xE02F, 0x5230}},
    // The Linux console and rxvt.
    {"Linux F1..F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x3F00}},
    {"Linux Shift+F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
     {0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x5D00}},
    {"Linux keypad 5", "\x1b[G", {0x4C00}},
    {"rxvt F1, Ctrl+F1, Shift+Ins", "\x1b[11~\x1b[11^\x1b[2$", {0x3B00, 0x5E00, 0x52E0}},
    {"rxvt Shift+Up, Ctrl+Left", "\x1b[a\x1bOd", {0x48E0, 0x73E0}},
    {"rxvt Alt+Up (ESC before the sequence)", "\x1b\x1b[A", {0x9800}},
    // Alt as ESC then the key.
    {"Alt+letter", "\x1bx\x1bX\x1bq", {0x2D00, 0x2D00, 0x1000}},
    {"Alt+digits, minus, equals", "\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b=",
     {0x7800, 0x8000, 0x8100, 0x8200, 0x8300}},
    {"Alt+Enter, Alt+Backspace, Alt+Tab", "\x1b\r\x1b\x7f\x1b\t", {0x1C00, 0x0E00, 0xA500}},
    // A double ESC is two ESC keys (keys sent together by a program), not Alt+Esc.
    {"ESC ESC", "\x1b\x1b", {0x011B, 0x011B}},
    {"ESC ESC ESC", "\x1b\x1b\x1b", {0x011B, 0x011B, 0x011B}},
    {"ESC, then Alt+x", "\x1b\x1bx", {0x011B, 0x2D00}},
    {"ESC, then Alt+[", "\x1b\x1b[", {0x011B, 0x1A00}},
    {"Alt+[ when nothing follows", "\x1b[", {0x1A00}},
    {"Alt+O when nothing follows", "\x1bO", {0x1800}},
    // Unknown and broken sequences: swallowed whole, never ESC plus letters.
    {"unknown number", "\x1b[99~x", {0x2D78}},
    {"bracketed paste mark", "\x1b[200~a", {0x1E61}},
    {"private marker", "\x1b[?1;2cz", {0x2C7A}},
    {"mouse report", "\x1b[<0;12;5Mq", {0x1071}},
    {"three parameters", "\x1b[27;5;9~", {}},
    {"unknown SS3", "\x1bOzy", {0x1579}},
    {"control byte inside", "\x1b[1\x03", {0x2E03}},
    {"unfinished at the timeout", "\x1b[1;5", {}},
    // UTF-8.
    {"code page 437 letters", "\xc3\xa9\xc3\x87\xc3\xbf", {0x0082, 0x0080, 0x0098}},
    {"alpha is character 0xE0", "\xce\xb1", {0x00E0}},
    {"box drawing", "\xe2\x94\x80", {0x00C4}},
    {"not in code page 437", "\xe2\x82\xac\xf0\x9f\x98\x80" "a", {0x1E61}},
    {"invalid UTF-8", "\xff\xc0\x80\xc3" "a", {0x1E61}},
    {"Alt with a non-ASCII character", "\x1b\xc3\xa9" "b", {0x3062}},
    {"several keys at once", "ab\x1b[A\r", {0x1E61, 0x3062, 0x48E0, 0x1C0D}},
};
// clang-format on

TEST(KeyDecoder, TerminalSequencesGiveBiosWords) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(words_of(c.bytes), c.words);
    }
}

TEST(KeyDecoder, BackspaceIsTheEraseCharacter) {
    EXPECT_EQ(words_of("\x08\x7f", 0x08), (std::vector<uint16_t>{0x0E08, 0x0E7F}));
    EXPECT_EQ(words_of("\x1b\x08", 0x08), (std::vector<uint16_t>{0x0E00}));
}

TEST(KeyDecoder, BegunSequencesNeedMoreUntilComplete) {
    for (std::string bytes : {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\x1b\x1b",
                              "\x1b\x1b[", "\xc3", "\xe2\x94"}) {
        SCOPED_TRACE(bytes);
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(decode_key(p, bytes.size(), 0x7F, false).status, DECODE_NEED_MORE);
        const DecodeResult done = decode_key(p, bytes.size(), 0x7F, true);
        EXPECT_NE(done.status, DECODE_NEED_MORE);
        EXPECT_GT(done.used, 0u);
    }
}

// A pipe standing in for the terminal.
struct Pipe {
    int fds[2];
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void send(const std::string& bytes) const {
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void close_writer() {
        close(fds[1]);
        fds[1] = -1;
    }
};

TEST(KeyWait, BytesThatArriveTogetherDoNotWait) {
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("\x1b[A\x1bx");
    // A long timeout that a wait would show: both keys are complete when read.
    const auto start = std::chrono::steady_clock::now();
    KeyWait up = wait_key_word(pipe.fds[0], decoder, 5000);
    KeyWait alt_x = wait_key_word(pipe.fds[0], decoder, 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(up.status, KEY_WAIT_WORD);
    EXPECT_EQ(up.word, 0x48E0);
    EXPECT_EQ(alt_x.word, 0x2D00);
}

// ESC alone, and a double ESC (two ESC keys from one timeout), then keys typed after the
// timeout: those are keys of their own, not the rest of a sequence, nor do the ESCs wait again.
TEST(KeyWait, EscKeysAfterTheTimeoutAndWhatFollowsThem) {
    for (const std::string escs : {"\x1b", "\x1b\x1b"}) {
        SCOPED_TRACE(escs.size());
        Pipe pipe;
        KeyDecoder decoder;
        pipe.send(escs);
        EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).word, 0x011B);
        pipe.send("[A");
        pipe.close_writer(); // a wrong count of keys ends the waits instead of blocking
        for (size_t i = 1; i < escs.size(); ++i)
            EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).word, 0x011B);
        EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).word, 0x1A5B);
        EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).word, 0x1E41);
        EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).status, KEY_WAIT_CLOSED);
    }
}

// Keys typed ahead of the program's last read stay in the terminal for the shell: a read takes
// the bytes of one key and no more.
TEST(KeyWait, TakesNoBytesBeyondTheKey) {
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("x\x1b[Aecho");
    EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 5000).word, 0x2D78);
    EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 5000).word, 0x48E0);
    pipe.close_writer();
    char rest[16];
    const ssize_t n = read(pipe.fds[0], rest, sizeof rest);
    EXPECT_EQ("echo", std::string(rest, n > 0 ? static_cast<size_t>(n) : 0));
}

TEST(KeyWait, SequenceSplitAcrossReadsWithinTheTimeout) {
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("\x1b[1;");
    std::thread rest([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pipe.send("5D");
    });
    KeyWait key = wait_key_word(pipe.fds[0], decoder, 5000);
    rest.join();
    EXPECT_EQ(key.word, 0x73E0);
}

void ignore_signal(int) {}

// A resize during a wait interrupts it; the begun sequence is kept for the wait that goes on.
TEST(KeyWait, InterruptedWaitKeepsTheBegunSequence) {
    struct sigaction action {
    }, old_action{};
    action.sa_handler = ignore_signal; // no SA_RESTART: the wait sees EINTR
    sigaction(SIGWINCH, &action, &old_action);
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("\x1b[");
    const pthread_t waiter = pthread_self();
    std::atomic<bool> returned{false};
    // Again and again, so that one signal lands while the wait is under way.
    std::thread resize([&] {
        while (!returned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!returned) pthread_kill(waiter, SIGWINCH);
        }
    });
    KeyWait first = wait_key_word(pipe.fds[0], decoder, 5000);
    returned = true;
    resize.join();
    EXPECT_EQ(first.status, KEY_WAIT_INTERRUPTED);
    pipe.send("B");
    KeyWait down = wait_key_word(pipe.fds[0], decoder, 5000);
    EXPECT_EQ(down.status, KEY_WAIT_WORD);
    EXPECT_EQ(down.word, 0x50E0);
    sigaction(SIGWINCH, &old_action, nullptr);
}

TEST(KeyWait, OverlongSequenceIsDroppedToItsEnd) {
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("\x1b[" + std::string(200, '1') + "~a");
    KeyWait key = wait_key_word(pipe.fds[0], decoder, 30);
    EXPECT_EQ(key.status, KEY_WAIT_WORD);
    EXPECT_EQ(key.word, 0x1E61);
}

TEST(KeyWait, ClosedInputEndsTheWaitAfterPendingKeys) {
    Pipe pipe;
    KeyDecoder decoder;
    pipe.send("\x1b");
    pipe.close_writer();
    KeyWait esc = wait_key_word(pipe.fds[0], decoder, 5000);
    EXPECT_EQ(esc.status, KEY_WAIT_WORD);
    EXPECT_EQ(esc.word, 0x011B);
    EXPECT_EQ(wait_key_word(pipe.fds[0], decoder, 30).status, KEY_WAIT_CLOSED);
    EXPECT_EQ(wait_key_word(-1, decoder, 30).status, KEY_WAIT_CLOSED);
}
} // namespace

// Signals held for the life of a guard and delivered as soon as it ends: the one way that the
// platform keeps a signal from cutting into work that must be done whole. A guard of every signal
// inside another one changes no mask: the outer guard holds them all already, and the work that
// it guards (a file's tables and entry) costs no further system calls.
#pragma once

#include <csignal>
#include <initializer_list>

struct AllSignals {};

class SignalsHeld {
  public:
    explicit SignalsHeld(std::initializer_list<int> signals) {
        sigemptyset(&held_);
        for (int s : signals)
            sigaddset(&held_, s);
        ::sigprocmask(SIG_BLOCK, &held_, &before_);
    }
    // Every signal: whether handlers are installed makes no difference, a signal that ends the
    // process by default is held too.
    explicit SignalsHeld(AllSignals) {
        sigfillset(&held_);
        all_ = true;
        if (all_depth()++ > 0) {
            nested_ = true;
            before_ = held_; // what the outer guard holds: everything
            return;
        }
        ::sigprocmask(SIG_BLOCK, &held_, &before_);
    }
    ~SignalsHeld() {
        if (all_) --all_depth();
        if (!nested_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

    // The mask from before the guard.
    const sigset_t& before() const { return before_; }
    // The mask from before, with the held signals let through: for a wait that must wake on them.
    sigset_t before_with_held_open() const {
        sigset_t mask = before_;
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(&held_, s) == 1) sigdelset(&mask, s);
        return mask;
    }

  private:
    // How many guards of every signal are alive.
    static int& all_depth() {
        static thread_local int depth = 0;
        return depth;
    }

    sigset_t held_;
    sigset_t before_;
    bool all_ = false;
    bool nested_ = false;
};

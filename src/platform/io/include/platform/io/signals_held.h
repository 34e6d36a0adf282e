// Signals held for the life of a guard and delivered as soon as it ends: the one way that the
// platform keeps a signal from cutting into work that must be done whole.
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
        ::sigprocmask(SIG_BLOCK, &held_, &before_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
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
    sigset_t held_;
    sigset_t before_;
};

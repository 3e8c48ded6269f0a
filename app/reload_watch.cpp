/*
 * Turns file events and timer firings into timer orders for a face: Changed and Closed record the
 * stamp and reset retries, and Quiet calls Settled, asking for further quiet periods while retries
 * remain.
 */
#include "reload_watch.hpp"

namespace korvane::app {

void ReloadWatch::Watch(const FileStamp& now) {
    Stop();
    watching_ = true;
    stamp_ = now;
}

void ReloadWatch::Stop() {
    watching_ = false;
    attempts_ = 0;
}

ReloadWatch::Timer ReloadWatch::Changed(const FileStamp& now) {
    if (!watching_) return Timer::Leave;
    if (now == stamp_) return Timer::Leave; // another file of the folder
    stamp_ = now;
    attempts_ = 0;
    return Timer::Start;
}

ReloadWatch::Timer ReloadWatch::Closed(const FileStamp& now) {
    if (!watching_) return Timer::Leave;
    stamp_ = now;
    attempts_ = 0;
    const Timer timer = Quiet();
    // A settled read needs no timer, so the one started by earlier writes is stopped; inside a
    // callback it is left for the deferred run.
    return timer == Timer::Leave && !running_ ? Timer::Stop : timer;
}

ReloadWatch::Timer ReloadWatch::Quiet() {
    if (running_) {
        again_ = true;
        return Timer::Leave;
    }
    running_ = true;
    Timer timer = Timer::Leave;
    if (Settled && !Settled()) {
        if (attempts_ < Retries) {
            ++attempts_;
            timer = Timer::Start;
        } else if (StillBad) {
            StillBad();
        }
    }
    running_ = false;
    if (again_) {
        again_ = false;
        timer = Timer::Start;
    }
    return timer;
}

} // namespace korvane::app

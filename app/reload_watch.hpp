#pragma once

#include "file_stamp.hpp"

#include <functional>

namespace korvane::app {

using korvane::FileStamp;

// When a watched file is read again. The face watches the file and its folder (editors
// often write a new file and rename it over the old one), runs one single-shot timer of
// QuietMs, and feeds this the events; each call says whether to (re)start the timer.
// Once the file has changed and then stayed quiet for QuietMs, or at once when its writer
// closes it (Closed), Settled is called; a Settled that returns false (the file does not
// read yet, say a writer is not done) is called again after each further quiet period,
// up to Retries times, and then StillBad is called once. A new change starts over.
class ReloadWatch {
  public:
    static constexpr int QuietMs = 250;
    static constexpr int Retries = 3;

    enum class Timer { Leave, Start, Stop };

    std::function<bool()> Settled;
    std::function<void()> StillBad;

    // Watching starts from the file as it is now.
    void Watch(const FileStamp& now);
    // The face stops its timer.
    void Stop();
    bool Watching() const { return watching_; }

    // The file or its folder changed; now is the file's stamp after it.
    [[nodiscard]] Timer Changed(const FileStamp& now);
    // The file's writer closed it, or a file was renamed over it: tried at once, as after
    // a quiet period, since the writer is done; the timer started by its writes is
    // stopped when it reads. A writer that closes it more than once while it saves
    // leaves it unreadable for a moment: tried again after the quiet period.
    [[nodiscard]] Timer Closed(const FileStamp& now);
    // The timer fired. A change that comes while Settled or StillBad runs (a face that
    // runs its event loop inside them) is settled after them, not inside; the Qt face's
    // run none: a failed reload is a log line and a note, the save's questions come only
    // from the user's own commands.
    [[nodiscard]] Timer Quiet();

  private:
    bool watching_ = false;
    FileStamp stamp_;
    int attempts_ = 0;
    bool running_ = false; // Settled or StillBad is on the stack
    bool again_ = false;   // the timer fired while it was
};

} // namespace korvane::app

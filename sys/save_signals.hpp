#pragma once

// Interrupted saves leave nothing behind. A save gives its temporary file a name
// (".kv" and six letters or digits, beside the target) only just before the rename
// where the file system can hold an unnamed file, and for the whole write where it
// cannot. While a temporary has a name it is recorded here, in storage the signal
// handlers below may read, so that SIGINT, SIGTERM, SIGHUP and SIGQUIT can remove it.
// SIGXFSZ is ignored, so that a write over the file size limit fails (EFBIG) and the
// save is abandoned as on a full disk instead of ending the program.
//
// A program calls InstallSaveSignalHandlers once, early, from its main thread:
//
//   korvane::InstallSaveSignalHandlers();                        // a one-shot run
//   korvane::InstallSaveSignalHandlers(korvane::SignalEnd::Notify); // a loop that ends itself
//
// Reraise removes every recorded temporary, restores the default action and raises
// the signal again, so the program ends as the signal would have ended it (the
// parent sees "killed by SIGTERM", a shell prints nothing extra for SIGINT).
//
// Notify touches nothing: a save in progress runs to its end, and the program learns of
// the signal from CaughtSignal() or by polling SignalNotifyFd() (for example next to an
// inotify descriptor), then finishes its work and exits as it chooses, status 0 included.
//
// A signal the program was started with ignored (nohup, a background job's SIGINT)
// stays ignored. Installing again switches the mode.

#include <signal.h>
#include <string_view>

namespace korvane {

// Every temporary a save names starts with this, so a watcher can ignore them.
inline constexpr std::string_view TemporaryPrefix = ".kv";

enum class SignalEnd {
    Reraise, // remove the named temporaries, then end as the signal would
    Notify,  // note the signal and carry on; the program ends itself
};

// Installs the handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT, and ignores SIGXFSZ.
// Throws std::runtime_error when one cannot be installed.
void InstallSaveSignalHandlers(SignalEnd end = SignalEnd::Reraise);

// In Notify mode: the number of the last signal caught, 0 while none has been.
int CaughtSignal();

// In Notify mode: a non-blocking descriptor that gets one byte for each signal caught,
// to poll() for reading; -1 before InstallSaveSignalHandlers(SignalEnd::Notify).
int SignalNotifyFd();

namespace save_signals {

// How many named temporaries can be recorded at once: a transaction names two for each
// of its files (the new bytes, and the old file kept until every rename is done), and
// one call's INPUT writes at most 8 (map, preview, two Tiled maps, the shared tilesets,
// a report, a depfile).
inline constexpr int kRecords = 16;

// The save's side: records dir + name (a name of at most 15 bytes, relative to the
// open folder dir) as a temporary to remove on a signal. Returns the record to forget,
// or -1 when every record is taken; the save then refuses to go on.
// Call both with the signals held.
int Record(int dir, std::string_view name);
void Forget(int record);

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT in this thread while it lives, so that no handler
// runs between creating a name and recording it, or between the rename and forgetting it.
class Hold {
  public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    // The thread's signal mask from before, where the system has one.
    alignas(8) unsigned char saved_[128];
};

} // namespace save_signals

} // namespace korvane

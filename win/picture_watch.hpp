#pragma once

#include "folder_events.hpp"
#include "reload_watch.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace korvane::win {

// Watches one file through its folder's events (editors often write a new file and
// rename it over the old one) and feeds app::ReloadWatch: once the file has changed and
// then stayed quiet for QuietMs, or at once when no writer holds it any more or a file is
// renamed over it, it calls Settled; a Settled that returns false is called again after
// each further quiet period, up to Retries times, and then StillBad once; quiet periods
// while a writer still holds the file (a sharing violation) do not count. The quiet
// period is a timer of window's; the message loop waits for Handles and calls Poll.
class PictureWatch {
  public:
    PictureWatch(HWND window, UINT_PTR timer);

    void Watch(const std::string& path);
    void Stop();

    std::function<bool()> Settled;
    std::function<void()> StillBad;

    // The handles that are signalled when there are events, and how long the loop may
    // wait for them before calling Poll anyway (INFINITE for no limit).
    std::vector<HANDLE> Handles() const;
    DWORD Patience() const;
    void Poll();
    // The window's timer fired.
    void Quiet();

  private:
    void Follow(app::ReloadWatch::Timer timer);

    HWND window_;
    UINT_PTR timer_;
    FolderEvents events_;
    int folder_ = -1;
    std::wstring name_; // the file's name in its folder
    std::string path_;
    app::ReloadWatch reload_;
};

} // namespace korvane::win

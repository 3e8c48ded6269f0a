#pragma once

#include "face.hpp"
#include "picture_watch.hpp"
#include "preview_window.hpp"
#include "session.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::win {

// The main window, the Win32 face of the session: the menu, the log (an EDIT control),
// the common file dialogs, the message boxes and the About box. It draws and asks; the
// session decides and words.
class MainWindow final : private app::Face {
  public:
    // Creates the window, shown; throws when the system refuses it.
    explicit MainWindow(int show);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The session starts on arguments (app::Session::Start) once the message loop runs,
    // so that an error box stands over a window already shown.
    // seed and variants are the texts of --seed and --variants.
    void Start(std::vector<std::string> arguments, bool live, std::optional<std::string> seed,
               std::optional<std::string> variants);

    app::Session& Session() { return session_; }
    // A message of the loop's taken by a window of this face's (the preview's keys).
    bool Translate(const MSG& message);
    // What waits for the screen to show the redraws asked for (AfterRedraw): the message
    // loop calls this once it has no message left, its paints among them.
    void Painted();
    bool AwaitsPaint() const { return !afterRedraw_.empty(); }
    // The picture's watch, whose handles the message loop waits for too.
    PictureWatch& Watch() { return *watch_; }
    HWND Handle() const { return window_; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(unsigned id);
    // The fonts and the menu's and log's sizes at the window's DPI.
    void ApplyDpi(unsigned dpi);
    void CheckMenus();
    PreviewWindow& Preview();
    void ShowPreview(bool shown);

    // The face (app/face.hpp).
    std::optional<app::PathAnswer> AskPath(app::Ask kind, const app::PathAnswer& offer) override;
    std::optional<app::TilesetChoice> AskTileset(const app::TilesetChoice& current) override;
    bool Confirm(const std::string& question) override;
    void ShowError(const std::string& text) override;
    void AppendLog(const std::string& line) override;
    void Redraw(app::Shown what) override;
    void AfterRedraw(std::function<void()> done) override;
    void WatchPicture(const std::string& path) override;

    template <typename Action> void Run(Action action) { session_.Guarded(action); }

    app::Session session_; // first: it outlives what below refers to it
    HWND window_ = nullptr;
    HWND log_ = nullptr;
    HMENU menu_ = nullptr;
    HFONT font_ = nullptr;
    HICON icon_ = nullptr;
    unsigned dpi_ = 96;
    struct Pending {
        std::vector<std::string> arguments;
        bool live = false;
        std::optional<std::string> seed;
        std::optional<std::string> variants;
    };
    std::optional<Pending> start_;
    std::string dropped_; // a file dropped, opened once the drop is done with
    std::vector<std::function<void()>> afterRedraw_;
    std::unique_ptr<PictureWatch> watch_;
    std::unique_ptr<PreviewWindow> preview_; // made on first use, out of the start-up time
};

} // namespace korvane::win

/*
 * Builds the program's main window with its File, View and ? menus and a multiline EDIT control
 * that fills the client area as the log. It routes menu commands, dropped files and the
 * command-line start to the session, and answers the session's questions through file dialogs and
 * message boxes. The window procedure finds the MainWindow through GWLP_USERDATA, which is set at
 * WM_NCCREATE from the pointer passed to CreateWindowExW. Work that must not run inside the
 * current message is stored in start_ or dropped_ and posted back as a private message. Callbacks
 * given to AfterRedraw wait in afterRedraw_ until the message loop calls Painted.
 */
#include "main_window.hpp"

#include "about_box.hpp"
#include "commands.hpp"
#include "dialog_form.hpp"
#include "icon.hpp"
#include "system_dlls.hpp"
#include "text.hpp"
#include "tileset_dialog.hpp"
#include "window_placement.hpp"

#include <cwchar>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace korvane::win {

namespace {

// Posted to the window itself: the start on the command line, and a dropped file's open.
constexpr UINT StartMessage = WM_APP + 1;
// Both lie above WM_APP, a range the system leaves to applications, so they cannot collide with a
// system message.
constexpr UINT DroppedMessage = WM_APP + 2;
// PictureWatch sets and kills this timer on window_; Handle tells it apart from any other timer by
// this id in WM_TIMER's wParam.
constexpr UINT_PTR QuietTimer = 1; // the picture watch's quiet period

// The main window's own place and outer size at 96 DPI, kept wherever they fit.
constexpr app::Point MainAt{216, 191};
// The constructor scales both by the system DPI and passes them to app::FitInto together with the
// primary monitor's work area.
constexpr app::Size MainSize{544, 375};

// Pairs of a filter's name and its patterns, as the dialogs take them: each ends in a
// NUL, the list in a second one.
std::wstring Filter(std::initializer_list<const wchar_t*> parts) {
    // Every part, name or pattern alike, gets its own NUL, and the closing second NUL is the
    // string's own terminator that c_str exposes. So {L"Binary File (*.bin)", L"*.bin"} becomes
    // name, NUL, pattern, NUL, then the terminator.
    std::wstring filter;
    for (const wchar_t* part : parts) {
        filter += part;
        filter += L'\0';
    }
    return filter;
}

// Both separators are accepted because an offered path may use forward slashes; AskPath turns
// these into backslashes for the dialog's folder.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Converts the monitor's work area from edges into origin and size; the work area excludes the
// taskbar.
app::Rect WorkArea(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(monitor, &info);
    const RECT& r = info.rcWork;
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace

// session_ is declared first in the class, so it is constructed before every handle and watch
// below and destroyed after them.
MainWindow::MainWindow(int show) : session_(*this) {
    // Kept for the class icon and the About box, and destroyed in the destructor.
    icon_ = ProgramIcon();
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = Procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.hIcon = icon_;
    kind.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.lpszClassName = MainWindowClass;
    // A second MainWindow in the same process finds the class already registered and carries on;
    // any other registration failure throws.
    if (::RegisterClassExW(&kind) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("Cannot register the main window's class");

    // Once this menu bar is given to CreateWindowExW, it belongs to the window and is destroyed
    // along with it.
    menu_ = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, OpenCommand, L"Open Bitmap...");
    ::AppendMenuW(file, MF_STRING, SaveCommand, L"Save To Binary...");
    ::AppendMenuW(file, MF_STRING, SaveOnChangeCommand, L"Save on Change");
    ::AppendMenuW(file, MF_STRING, LocalVariantsCommand, L"Local Variants");
    ::AppendMenuW(file, MF_STRING, ExportCommand, L"Export to Tiled...");
    ::AppendMenuW(file, MF_STRING, QuitCommand, L"Quit");
    ::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
    HMENU view = ::CreatePopupMenu();
    ::AppendMenuW(view, MF_STRING, PreviewCommand, L"Preview");
    ::AppendMenuW(view, MF_STRING, TilesetCommand, L"Tileset...");
    ::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(view), L"View");
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(help, MF_STRING, AboutCommand, L"About...");
    ::AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"?");

    // Placed at the primary monitor's DPI; WM_DPICHANGED follows it to another monitor's.
    POINT origin{0, 0};
    const unsigned dpi = ::GetDpiForSystem();
    // Keeps the scaled place and size where they fit and moves them into the primary monitor's
    // work area where they do not.
    const app::Placement placed =
        app::FitInto({Scaled(MainAt.x, dpi), Scaled(MainAt.y, dpi)},
                     {Scaled(MainSize.width, dpi), Scaled(MainSize.height, dpi)}, {},
                     WorkArea(::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY)));
    // WS_EX_ACCEPTFILES: files dropped onto it come as WM_DROPFILES (DragAcceptFiles).
    window_ = ::CreateWindowExW(WS_EX_ACCEPTFILES, MainWindowClass, L"Korvane", WS_OVERLAPPEDWINDOW,
                                placed.at.x, placed.at.y, placed.size.width, placed.size.height,
                                nullptr, menu_, kind.hInstance, this);
    // window_ was already set by Procedure at WM_NCCREATE; this assignment repeats it with the
    // same handle.
    if (window_ == nullptr) throw std::runtime_error("Cannot create the main window");
    // The log is created after the main window, so the WM_SIZE messages sent during the main
    // window's creation find log_ null, and Handle skips them.
    log_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                             0, 0, 0, 0, window_, nullptr, kind.hInstance, nullptr);
    if (log_ == nullptr) throw std::runtime_error("Cannot create the log");
    // Some 32 K characters otherwise, a long session's log.
    ::SendMessageW(log_, EM_SETLIMITTEXT, 0, 0);
    // Gives the log its first font and its first size, because the creation-time WM_SIZE messages
    // came while log_ did not exist yet.
    ApplyDpi(::GetDpiForWindow(window_));
    // The watch needs the finished window, because its quiet timer is set on window_.
    watch_ = std::make_unique<PictureWatch>(window_, QuietTimer);
    // The reload's result is passed back; false makes the watch try again after another quiet
    // period.
    watch_->Settled = [this] { return session_.Reload(); };
    watch_->StillBad = [this] { session_.ReloadFailed(); };
    ::ShowWindow(window_, show);
    ::UpdateWindow(window_);
}

// Tears down in an order that keeps the session readable until the preview, which reads it through
// its Sources, is gone.
MainWindow::~MainWindow() {
    preview_.reset(); // it reads the session
    watch_.reset();
    // Clearing the user data first sends every message raised during DestroyWindow, WM_DESTROY
    // included, to DefWindowProcW instead of into a half-destroyed object.
    if (window_ != nullptr) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (font_ != nullptr) ::DeleteObject(font_);
    if (icon_ != nullptr) ::DestroyIcon(icon_);
}

void MainWindow::ApplyDpi(unsigned dpi) {
    // The new font is set on the log before the old one is deleted, so the control never holds a
    // deleted font.
    dpi_ = dpi;
    HFONT font = DialogFont(dpi); // the form's, "MS Sans Serif" at 8 points
    ::SendMessageW(log_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    if (font_ != nullptr) ::DeleteObject(font_);
    font_ = font;
    RECT client;
    ::GetClientRect(window_, &client);
    ::MoveWindow(log_, 0, 0, client.right, client.bottom, TRUE);
}

void MainWindow::Start(std::vector<std::string> arguments, bool live,
                       std::optional<std::string> seed, std::optional<std::string> variants) {
    // With at most one argument and none of live, seed or variants set, nothing is stored or
    // posted.
    if (arguments.size() <= 1 && !live && !seed && !variants) return;
    // A later Start before the message arrives replaces the pending one; StartMessage consumes
    // whatever is stored when it runs.
    start_ = Pending{std::move(arguments), live, std::move(seed), std::move(variants)};
    ::PostMessageW(window_, StartMessage, 0, 0);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, and those that come after
    // the destructor cleared the pointer, fall through to DefWindowProcW here.
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    // Nothing may unwind through the system's code that called this.
    try {
        return self->Handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        // The session reports the error in its own words, and 0 tells the system the message was
        // handled.
        self->session_.ShowError(error);
        return 0;
    }
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // The low word of lParam is the new client width and the high word is the height; the log
        // always covers the whole client area.
        if (log_ != nullptr) ::MoveWindow(log_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        if (log_ != nullptr) ::SetFocus(log_);
        return 0;
    case WM_DPICHANGED: {
        // The system proposes a rectangle for the new DPI, and the window takes it as given before
        // the font and the log are redone at the new DPI.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyDpi(HIWORD(wParam));
        return 0;
    }
    case WM_COMMAND:
        // A command posted while a modal dialog is open would start a second modal loop.
        if (lParam == 0 && ::IsWindowEnabled(window_)) Command(LOWORD(wParam));
        return 0;
    case WM_DROPFILES: {
        auto* drop = reinterpret_cast<HDROP>(wParam);
        // The first call, with no buffer, returns the length of the first dropped name; one more
        // character is added for the NUL. The second call then returns the number of characters
        // copied, which trims the string. Only the first file of a drop is used.
        std::wstring name(DroppedFileName(drop, 0, nullptr, 0) + 1, L'\0');
        name.resize(DroppedFileName(drop, 0, name.data(), static_cast<UINT>(name.size())));
        FinishDrop(drop);
        // After the drop is done with: an error box inside it would hold the source.
        if (!name.empty() && ::IsWindowEnabled(window_)) {
            // A second drop before the posted message arrives overwrites this one, so the later
            // file is the one opened.
            dropped_ = Utf8(name);
            ::PostMessageW(window_, DroppedMessage, 0, 0);
        }
        return 0;
    }
    case DroppedMessage:
        if (!dropped_.empty() && ::IsWindowEnabled(window_)) {
            // dropped_ is emptied before the open begins, so a drop made while the open shows a
            // dialog is kept separately for its own message.
            const std::string path = std::exchange(dropped_, {});
            Run([&] { session_.OpenPicture(path); });
        }
        return 0;
    case StartMessage:
        if (start_) {
            // Moved out and reset before the session starts, so a repeated StartMessage finds
            // nothing left to run.
            const Pending start = std::move(*start_);
            start_.reset();
            Run([&] { session_.Start(start.arguments, start.live, start.seed, start.variants); });
            // korvane --live opens on the map it saves.
            if (session_.Live()) {
                // ShowPreview creates the preview on first use, so preview_ is set by the time
                // ShowView is called.
                ShowPreview(true);
                preview_->ShowView(app::View::Map);
            }
        }
        return 0;
    case WM_TIMER:
        if (wParam == QuietTimer && watch_) watch_->Quiet();
        return 0;
    case WM_CLOSE:
        // A Tiled map still due after a redraw is written before the window goes.
        Run([this] { session_.Close(); });
        ::DestroyWindow(window_);
        return 0;
    // Ends the message loop; DestroyWindow from the destructor does not reach this, because it
    // clears the user data first.
    case WM_DESTROY: ::PostQuitMessage(0); return 0;
    default: return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

void MainWindow::Command(unsigned id) {
    switch (id) {
    case OpenCommand: Run([this] { session_.Open(); }); break;
    case SaveCommand: Run([this] { session_.Save(); }); break;
    case SaveOnChangeCommand:
        // The tick is refreshed afterwards from session_.Live(), so it shows the real state
        // whether or not StartLive succeeded.
        if (session_.Live()) session_.StopLive();
        else Run([this] { session_.StartLive(); });
        CheckMenus();
        break;
    case LocalVariantsCommand:
        // Flips between Local and Scan; any other mode goes to Local.
        session_.SetVariants(session_.VariantsMode() == Variants::Local ? Variants::Scan
                                                                        : Variants::Local);
        CheckMenus();
        break;
    case ExportCommand: Run([this] { session_.ExportToTiled(); }); break;
    // Quit takes the same path as the window's close box, so a due Tiled map is written in both
    // cases.
    case QuitCommand: ::SendMessageW(window_, WM_CLOSE, 0, 0); break;
    case PreviewCommand: ShowPreview(!(preview_ && preview_->Shown())); break;
    case TilesetCommand: Run([this] { session_.ChooseTileset(); }); break;
    case AboutCommand: ShowAboutBox(window_, icon_); break;
    default: break;
    }
}

// No tick state is stored here; each tick is read back from the session or from the preview every
// time.
void MainWindow::CheckMenus() {
    ::CheckMenuItem(menu_, SaveOnChangeCommand,
                    MF_BYCOMMAND | (session_.Live() ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(menu_, LocalVariantsCommand,
                    MF_BYCOMMAND |
                        (session_.VariantsMode() == Variants::Local ? MF_CHECKED : MF_UNCHECKED));
    ::CheckMenuItem(menu_, PreviewCommand,
                    MF_BYCOMMAND | (preview_ && preview_->Shown() ? MF_CHECKED : MF_UNCHECKED));
}

PreviewWindow& MainWindow::Preview() {
    // Built lazily, and its lambdas read the session each time they are called, so the preview
    // always sees the session's current state.
    if (!preview_) {
        PreviewWindow::Sources sources;
        sources.picture = [this]() -> const Bitmap* {
            // Without a picture path the preview gets null instead of a reference to the session's
            // picture.
            return session_.PicturePath().empty() ? nullptr : &session_.Picture();
        };
        sources.pictureName = [this] {
            return std::filesystem::path(session_.PicturePath()).filename().string();
        };
        sources.saved = [this] { return session_.ShownMap(); };
        sources.seedWords = [this] { return session_.SeedWords(); };
        sources.stale = [this] { return session_.Stale(); };
        sources.tileset = [this]() -> const render::Tileset& { return session_.CurrentTileset(); };
        sources.log = [this](const std::string& line) { session_.Log(line); };
        sources.note = [this] { return session_.Note(); };
        preview_ = std::make_unique<PreviewWindow>(std::move(sources), window_, log_);
        // The preview hides itself on close instead of being destroyed, so only the menu tick
        // needs to be updated.
        preview_->Closed = [this] { CheckMenus(); };
    }
    return *preview_;
}

void MainWindow::ShowPreview(bool shown) {
    // Hiding a preview that was never made does not create one.
    if (shown || preview_) Preview().Show(shown);
    CheckMenus();
}

bool MainWindow::Translate(const MSG& message) { return preview_ && preview_->Key(message); }

std::optional<app::PathAnswer> MainWindow::AskPath(app::Ask kind, const app::PathAnswer& offer) {
    using app::Ask;
    const std::wstring filter =
        kind == Ask::Open ? Filter({L"Pictures (*.bmp *.png)", L"*.bmp;*.png", L"Bitmap (*.bmp)",
                                    L"*.bmp", L"PNG (*.png)", L"*.png"})
        : kind == Ask::Save
            ? Filter({L"Binary File (*.bin)", L"*.bin"})
            : Filter({L"Tiled map (*.tmx)", L"*.tmx", L"Tiled JSON map (*.tmj)", L"*.tmj"});
    // The offer split into its folder and its name; a folder alone ends in a separator.
    std::string folder, name = offer.path;
    // Scans backwards for the last separator. For example, "maps/level.bin" gives the folder
    // "maps/" and the name "level.bin", while a path with no separator leaves the folder empty and
    // uses the whole path as the name.
    for (std::size_t i = offer.path.size(); i-- > 0;)
        if (IsSeparator(offer.path[i])) {
            folder = offer.path.substr(0, i + 1);
            name = offer.path.substr(i + 1);
            break;
        }
    std::wstring wideFolder = Wide(folder);
    for (wchar_t& c : wideFolder)
        if (c == L'/') c = L'\\';
    std::wstring file = Wide(name);
    // The buffer starts with the offered name for the dialog to show, and the dialog writes the
    // chosen path back into the same buffer.
    file.resize(32768, L'\0'); // the longest path the system takes

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter.c_str();
    // Filter indexes count from 1, so an export offered as Tmj preselects the second pair, the
    // Tiled JSON one.
    dialog.nFilterIndex = kind == Ask::Export && offer.format == TiledFormat::Tmj ? 2 : 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    // An empty folder passes null, so the dialog chooses its own starting folder.
    dialog.lpstrInitialDir = wideFolder.empty() ? nullptr : wideFolder.c_str();
    // No title, folder or extension of their own; a missing picture's name comes back, to
    // fail as the open words it.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    // Save and Export ask before they overwrite a file; Open does not.
    if (kind != Ask::Open) dialog.Flags |= OFN_OVERWRITEPROMPT;
    const BOOL confirmed = kind == Ask::Open ? AskOpenFileName(&dialog) : AskSaveFileName(&dialog);
    if (!confirmed) return std::nullopt;
    // Cuts the buffer at the first NUL, which is where the dialog's answer ends.
    file.resize(std::wcslen(file.c_str()));
    if (file.empty()) return std::nullopt;
    app::PathAnswer answer{Utf8(file), offer.format};
    if (kind == Ask::Export)
        answer.format = dialog.nFilterIndex == 2 ? TiledFormat::Tmj : TiledFormat::Tmx;
    return answer;
}

std::optional<app::TilesetChoice> MainWindow::AskTileset(const app::TilesetChoice& current) {
    return AskTilesetChoice(window_, current);
}

bool MainWindow::Confirm(const std::string& question) {
    // MB_DEFBUTTON2 makes No the default, so pressing Enter declines.
    return ::MessageBoxW(window_, Wide(question).c_str(), L"Korvane",
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void MainWindow::ShowError(const std::string& text) {
    ::MessageBoxW(window_, Wide(text).c_str(), L"Korvane", MB_OK | MB_ICONERROR);
}

void MainWindow::AppendLog(const std::string& line) {
    // Places the caret at the end and replaces the empty selection there. Every line after the
    // first is preceded by CRLF, so the log never ends with an empty line.
    const int end = ::GetWindowTextLengthW(log_);
    ::SendMessageW(log_, EM_SETSEL, end, end);
    const std::wstring text = (end > 0 ? L"\r\n" : L"") + Wide(line);
    ::SendMessageW(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::Redraw(app::Shown what) {
    // Every redraw also refreshes the menu ticks, since a session change may have changed Live or
    // the variants mode.
    CheckMenus();
    switch (what) {
    case app::Shown::Picture:
        if (preview_) preview_->PictureChanged();
        break;
    case app::Shown::Map:
        if (preview_) preview_->MapChanged();
        break;
    case app::Shown::Note:
        if (preview_) preview_->NoteChanged();
        break;
    case app::Shown::Log: ::UpdateWindow(log_); break;
    }
}

void MainWindow::AfterRedraw(std::function<void()> done) {
    // Nothing runs here; the callback waits until the message loop calls Painted.
    afterRedraw_.push_back(std::move(done));
}

void MainWindow::Painted() {
    // Those asked for meanwhile wait for the next paint.
    std::vector<std::function<void()>> due = std::exchange(afterRedraw_, {});
    // Each callback runs through Run, the same session guard the menu commands use.
    for (const std::function<void()>& done : due) Run([&] { done(); });
}

// Replaces whatever file was watched before, since Watch stops the previous watch first.
void MainWindow::WatchPicture(const std::string& path) { watch_->Watch(path); }

} // namespace korvane::win

/*
 * Runs the preview: a tool window with a button bar, a scrolling canvas and two status lines,
 * showing either the picture or the map built from it. Redraw asks app::PreviewContent for the
 * current view's image, pixel size, cell grid and marks, and keeps them in members that the
 * canvas's WM_PAINT draws. zooms_ keeps one zoom per view; ApplyZoom derives drawn_, the scale
 * actually drawn, and the scroll bars follow the drawn size. bgra_ caches the picture converted
 * for GDI and is cleared whenever the image or drawn_ changes. Two window procedures find the
 * object through GWLP_USERDATA.
 */
#include "preview_window.hpp"

#include "commands.hpp"
#include "dialog_form.hpp"
#include "text.hpp"
#include "window_placement.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace korvane::win {

namespace {

// These are pixels at 96 DPI, and every use of them goes through Scaled.
constexpr int BarHeight = 28, StatusHeight = 20, StatusGap = 12;

app::Rect ToApp(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

void Register(const wchar_t* name, WNDPROC procedure, HBRUSH background) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    kind.hbrBackground = background;
    kind.lpszClassName = name;
    // A second preview finds its classes already registered; any other failure throws.
    if (::RegisterClassExW(&kind) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("Cannot register the preview's window class");
}

// Only BST_CHECKED counts, so an indeterminate state reads as unchecked.
bool Checked(HWND button) { return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

} // namespace

PreviewWindow::PreviewWindow(Sources sources, HWND main, HWND log)
    : content_(std::move(sources)), main_(main), log_(log) {
    Register(PreviewClass, Procedure, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    // The canvas has no background brush; it returns 1 for WM_ERASEBKGND and Paint fills the
    // exposed area itself, which avoids flicker.
    Register(CanvasClass, CanvasProcedure, nullptr);
    // The main window's DPI sizes the window at creation; after creation the window's own DPI is
    // read, since it may have been placed on another monitor.
    dpi_ = ::GetDpiForWindow(main);
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, PreviewClass, L"Preview",
                                WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                Scaled(460, dpi_), Scaled(400, dpi_), main, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) throw std::runtime_error("Cannot create the preview");
    dpi_ = ::GetDpiForWindow(window_);
    font_ = DialogFont(dpi_);
    struct Button {
        PreviewControl id;
        const wchar_t* text;
        DWORD style;
    };
    // The order is relied on by index elsewhere: 0 is Picture, 1 is Map, 2 and 3 are the two
    // marks, and Layout's widths follow the same order. WS_GROUP starts each radio or check group.
    const Button buttons[] = {
        {PictureViewButton, L"Picture", BS_AUTORADIOBUTTON | BS_PUSHLIKE | WS_GROUP},
        {MapViewButton, L"Map", BS_AUTORADIOBUTTON | BS_PUSHLIKE},
        {MarkUnknownButton, L"Unknown colours", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_GROUP},
        {MarkShapesButton, L"Shape findings", BS_AUTOCHECKBOX | BS_PUSHLIKE},
        {ZoomInButton, L"+", BS_PUSHBUTTON},
        {ZoomOutButton, L"\u2212", BS_PUSHBUTTON},
        {FitButton, L"Fit", BS_PUSHBUTTON},
    };
    for (const Button& b : buttons) {
        HWND button =
            ::CreateWindowExW(0, L"BUTTON", b.text, WS_CHILD | WS_VISIBLE | b.style, 0, 0, 0, 0,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)),
                              ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        buttons_.push_back(button);
    }
    ::SendMessageW(buttons_[0], BM_SETCHECK, BST_CHECKED, 0);
    // The canvas receives this as its create parameter, which CanvasProcedure stores.
    canvas_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, CanvasClass, L"",
                                WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL, 0, 0, 0, 0,
                                window_, nullptr, ::GetModuleHandleW(nullptr), this);
    // The same static control is built twice; the id is chosen by which member is being filled.
    for (HWND* line : {&status_, &seed_}) {
        *line = ::CreateWindowExW(
            0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX, 0, 0,
            0, 0, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(line == &status_ ? StatusLine : SeedLine)),
            ::GetModuleHandleW(nullptr), nullptr);
        ::SendMessageW(*line, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    Layout();
}

// Clearing both user data slots sends the messages raised while the windows are destroyed, the
// children's included, to DefWindowProcW.
PreviewWindow::~PreviewWindow() {
    ::SetWindowLongPtrW(canvas_, GWLP_USERDATA, 0);
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
    if (font_ != nullptr) ::DeleteObject(font_);
}

void PreviewWindow::Show(bool shown) {
    if (!shown) {
        ::ShowWindow(window_, SW_HIDE);
        return;
    }
    // Placed only the first time it is shown; after that the window stays wherever the user moved
    // it.
    if (!placed_) {
        placed_ = true;
        Place();
    }
    ::ShowWindow(window_, SW_SHOWNOACTIVATE);
    Redraw();
    // Refits after showing, because a hidden window's fit may have been measured on a stale
    // canvas.
    if (zooms_.AtFit(CurrentView())) FitZoom();
}

void PreviewWindow::ShowView(app::View view) {
    ::SendMessageW(buttons_[0], BM_SETCHECK, view == app::View::Picture, 0);
    ::SendMessageW(buttons_[1], BM_SETCHECK, view == app::View::Map, 0);
    Redraw();
}

// Beside the main window as it is, clear of its menu titles and covering its log least.
void PreviewWindow::Place() {
    RECT main, log, window, client;
    ::GetWindowRect(main_, &main);
    ::GetWindowRect(log_, &log);
    ::GetWindowRect(window_, &window);
    ::GetClientRect(window_, &client);
    ::MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
    // The client rectangle is mapped to screen coordinates, so these are the frame's thickness on
    // each side.
    const app::Margins frame{client.left - window.left, client.top - window.top,
                             window.right - client.right, window.bottom - client.bottom};
    // The menu bar's titles: the first item's left to the last one's right.
    RECT menu{}, item{};
    HMENU bar = ::GetMenu(main_);
    // menu starts as an empty rectangle, and UnionRect with an empty rectangle yields the other
    // one, so the loop ends with the span of all item titles.
    const int items = bar ? ::GetMenuItemCount(bar) : 0;
    for (int i = 0; i < items; ++i)
        if (::GetMenuItemRect(main_, bar, static_cast<UINT>(i), &item))
            ::UnionRect(&menu, &menu, &item);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(main_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // The current client size is kept, and the frame is added back when the window is moved.
    const app::Size size{client.right - client.left, client.bottom - client.top};
    const app::Placement placed =
        app::Beside(ToApp(main), ToApp(menu), ToApp(log), size, frame, ToApp(monitor.rcWork));
    ::SetWindowPos(window_, nullptr, placed.at.x, placed.at.y,
                   placed.size.width + frame.left + frame.right,
                   placed.size.height + frame.top + frame.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PreviewWindow::Layout() {
    RECT client;
    ::GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    const int bar = Scaled(BarHeight, dpi_), line = Scaled(StatusHeight, dpi_);
    // Widths at 96 DPI in button order, from Picture to Fit; a gap is added before index 2 and
    // index 4.
    const int widths[] = {60, 50, 110, 100, 28, 28, 40};
    int x = Scaled(2, dpi_);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (i == 2 || i == 4) x += Scaled(8, dpi_); // the groups apart
        const int w = Scaled(widths[i], dpi_);
        ::MoveWindow(buttons_[i], x, Scaled(2, dpi_), w, bar - Scaled(4, dpi_), TRUE);
        x += w + Scaled(2, dpi_);
    }
    ::MoveWindow(canvas_, 0, bar, width, std::max(0, height - bar - line), TRUE);
    const int margin = Scaled(4, dpi_), gap = Scaled(StatusGap, dpi_);
    // At 96 DPI in a 460-pixel-wide client, half is (460 - 8 - 12) / 2 = 220, so status starts at
    // 4 and seed at 4 + 220 + 12 = 236.
    const int half = std::max(0, (width - 2 * margin - gap) / 2);
    ::MoveWindow(status_, margin, height - line + Scaled(2, dpi_), half, line - Scaled(4, dpi_),
                 TRUE);
    ::MoveWindow(seed_, margin + half + gap, height - line + Scaled(2, dpi_), half,
                 line - Scaled(4, dpi_), TRUE);
    UpdateScrollBars();
}

void PreviewWindow::PictureChanged() {
    // Returns whether the map changed with the picture, which matters even while the Picture view
    // is not shown.
    const bool mapChanged = content_.PictureChanged();
    if (CurrentView() == app::View::Picture || (mapChanged && Shown())) Redraw();
    else {
        // The Map view and the seed say when the map no longer is the picture's.
        ShowSeed();
        ::InvalidateRect(canvas_, nullptr, FALSE);
        // The status text may name a cell of the old grid, so it is reset.
        ShowCell(std::nullopt);
    }
}

void PreviewWindow::MapChanged() {
    content_.MapChanged();
    // Drawn now when it can be seen, so that missing tiles are told with the save.
    if (Shown()) Redraw();
}

void PreviewWindow::NoteChanged() {
    ::InvalidateRect(canvas_, nullptr, FALSE); // the caption
    ShowCell(std::nullopt);
}

app::View PreviewWindow::CurrentView() const {
    // No view is stored separately; the checked radio button is the view.
    return Checked(buttons_[0]) ? app::View::Picture : app::View::Map;
}

void PreviewWindow::ShowSeed() { ::SetWindowTextW(seed_, Wide(content_.SeedWords()).c_str()); }

void PreviewWindow::Redraw() {
    ShowSeed();
    const bool picture = CurrentView() == app::View::Picture;
    ::EnableWindow(buttons_[2], picture);
    ::EnableWindow(buttons_[3], picture);
    app::PreviewContent::Shown shown =
        content_.Show(CurrentView(), Checked(buttons_[2]), Checked(buttons_[3]));
    // A different image invalidates the converted cache; the same image keeps it.
    if (shown.image != image_) bgra_.clear();
    image_ = std::move(shown.image);
    // The picture's size comes from its image, while the map view has no image and takes its size
    // from shown.pixels.
    pixels_ = image_ ? app::Size{image_->width, image_->height} : shown.pixels;
    cells_ = shown.cells;
    marks_ = std::move(shown.marks);
    shapeMarks_ = std::move(shown.shapeMarks);
    // A fit is only computed while the window is shown, since a hidden canvas's room is not
    // meaningful.
    if (Shown() && zooms_.FitDue(CurrentView(), pixels_)) FitZoom();
    else ApplyZoom();
}

void PreviewWindow::ZoomBy(int direction) {
    zooms_.Set(CurrentView(),
               direction > 0 ? zooms_.Of(CurrentView()).In() : zooms_.Of(CurrentView()).Out());
    ApplyZoom();
}

void PreviewWindow::FitZoom() {
    const app::View view = CurrentView();
    // The fitted zoom is recorded together with the pixel size it was fitted to, so zooms_ can
    // later tell whether a refit is due.
    zooms_.Fitted(view, app::FitView(view, pixels_, content_.Tile(), CanvasRoom()), pixels_);
    ApplyZoom();
}

void PreviewWindow::ApplyZoom() {
    const app::Zoom drawn =
        app::DrawnZoom(CurrentView(), zooms_.Of(CurrentView()), content_.Tile());
    // The cached picture's sampling depends on the drawn zoom, so a new drawn zoom clears it.
    if (!(drawn == drawn_)) bgra_.clear();
    drawn_ = drawn;
    UpdateScrollBars();
    ::InvalidateRect(canvas_, nullptr, FALSE);
    ShowCell(std::nullopt);
}

void PreviewWindow::ShowCell(std::optional<app::Point> cell) {
    ::SetWindowTextW(
        status_, Wide(content_.StatusWords(CurrentView(), cell, zooms_.Of(CurrentView()))).c_str());
}

app::Size PreviewWindow::CanvasRoom() const {
    RECT outer, client;
    ::GetWindowRect(canvas_, &outer);
    ::GetClientRect(canvas_, &client);
    // The client area with any scroll bar shown given back.
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(canvas_, GWL_STYLE));
    const int v = (style & WS_VSCROLL) ? ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_) : 0;
    const int h = (style & WS_HSCROLL) ? ::GetSystemMetricsForDpi(SM_CYHSCROLL, dpi_) : 0;
    // Measuring with the bars counted as free room keeps a fit from depending on whether a bar
    // happens to be shown.
    return {client.right + v, client.bottom + h};
}

app::Size PreviewWindow::Drawn() const {
    if (pixels_.Empty()) return {};
    // Each side is at least 1 pixel, so even a tiny zoom draws something.
    return {std::max(1, drawn_.Scaled(pixels_.width)), std::max(1, drawn_.Scaled(pixels_.height))};
}

app::Point PreviewWindow::Offset() const {
    RECT client;
    ::GetClientRect(canvas_, &client);
    const app::Size drawn = Drawn();
    // Centred where it is smaller than the canvas, scrolled where larger.
    return {drawn.width < client.right ? (client.right - drawn.width) / 2 : -scrollX_,
            drawn.height < client.bottom ? (client.bottom - drawn.height) / 2 : -scrollY_};
}

void PreviewWindow::UpdateScrollBars() {
    const app::Size drawn = Drawn();
    // Twice: a scroll bar shown makes room for the other one smaller.
    for (int pass = 0; pass < 2; ++pass) {
        RECT client;
        ::GetClientRect(canvas_, &client);
        // With a drawing 1000 wide in a canvas 400 wide, scrollX_ is clamped to 0 through 600; a
        // drawing narrower than the canvas forces it to 0.
        scrollX_ =
            std::clamp(scrollX_, 0, std::max(0, drawn.width - static_cast<int>(client.right)));
        scrollY_ =
            std::clamp(scrollY_, 0, std::max(0, drawn.height - static_cast<int>(client.bottom)));
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // When the page covers the whole range, the system hides the bar, which changes the client
        // size for the second pass.
        info.nMax = drawn.width - 1;
        info.nPage = static_cast<UINT>(client.right);
        info.nPos = scrollX_;
        ::SetScrollInfo(canvas_, SB_HORZ, &info, TRUE);
        info.nMax = drawn.height - 1;
        info.nPage = static_cast<UINT>(client.bottom);
        info.nPos = scrollY_;
        ::SetScrollInfo(canvas_, SB_VERT, &info, TRUE);
    }
}

void PreviewWindow::Scrolled(int bar, int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ::GetScrollInfo(canvas_, bar, &info);
    int& at = bar == SB_HORZ ? scrollX_ : scrollY_;
    const int line = Scaled(16, dpi_);
    switch (request) {
    case SB_LINEUP: at -= line; break;
    case SB_LINEDOWN: at += line; break;
    case SB_PAGEUP: at -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: at += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    // nTrackPos is read from the GetScrollInfo above, so dragging follows the thumb live.
    case SB_THUMBPOSITION: at = info.nTrackPos; break;
    case SB_TOP: at = 0; break;
    // nMax can lie beyond the last position, but UpdateScrollBars clamps it to the end.
    case SB_BOTTOM: at = info.nMax; break;
    // Requests such as SB_ENDSCROLL change nothing and skip the repaint.
    default: return;
    }
    UpdateScrollBars();
    ::InvalidateRect(canvas_, nullptr, FALSE);
}

// An RGBA image drawn pixel for pixel at x, y.
static void DrawRgba(HDC dc, const png::Image& image, int x, int y,
                     std::vector<std::uint32_t>& bgra) {
    // region_ is reused from paint to paint, so it only reallocates when the region grows.
    bgra.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < bgra.size(); ++i) {
        const std::uint8_t* p = image.pixels.data() + i * 4;
        // R, G and B are packed into the 0x00RRGGBB word a 32-bit BI_RGB DIB expects; alpha is
        // dropped.
        bgra[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = image.width;
    // A negative height makes the DIB top-down, matching the image's row order.
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(image.width), static_cast<DWORD>(image.height),
                        0, 0, 0, static_cast<UINT>(image.height), bgra.data(), &info,
                        DIB_RGB_COLORS);
}

void PreviewWindow::Paint(HDC dc, const RECT& exposed) {
    ::FillRect(dc, &exposed, ::GetSysColorBrush(COLOR_BTNSHADOW));
    if (pixels_.Empty()) return;
    const app::Point at = Offset();
    const app::Size drawn = Drawn();
    if (CurrentView() == app::View::Map) {
        // Drawn at the view's scale by app, only what the canvas shows.
        RECT client;
        ::GetClientRect(canvas_, &client);
        // The canvas rectangle shifted by the offset, cut to the drawing, in drawn coordinates;
        // scrolled 100 to the right, it starts at x = 100.
        const app::Rect visible =
            app::Rect(-at.x, -at.y, client.right, client.bottom) & app::Rect({0, 0}, drawn);
        const app::MapViewImage::Region region = content_.MapRegion(drawn_, visible);
        if (region.image != nullptr)
            DrawRgba(dc, *region.image, at.x + region.at.x, at.y + region.at.y, region_);
    } else {
        PaintPicture(dc, at, drawn);
    }
    PaintMarks(dc, exposed, at);
    PaintCaption(dc);
}

void PreviewWindow::PaintPicture(HDC dc, app::Point at, app::Size drawn) {
    if (!image_ || image_->width <= 0 || image_->height <= 0) return;
    // The image as the DIB takes it: BGRA, and below a zoom of 1 every 2^k-th pixel, the
    // top left one of each block.
    if (bgra_.empty()) {
        // When a drawn pixel covers less than one source pixel, only every step-th pixel is kept
        // and the cache is the drawn size. At a zoom of one half, step is 2 and a 1000 x 800
        // picture is cached as 500 x 400.
        const int step = drawn_.Scaled(1) >= 1 ? 1 : drawn_.Unscaled(1);
        bgraSize_ = step == 1 ? app::Size{image_->width, image_->height} : drawn;
        bgra_.resize(static_cast<std::size_t>(bgraSize_.width) * bgraSize_.height);
        const std::uint8_t* rgba = image_->pixels.data();
        for (int y = 0; y < bgraSize_.height; ++y)
            for (int x = 0; x < bgraSize_.width; ++x) {
                const std::uint8_t* p =
                    rgba + (static_cast<std::size_t>(y * step) * image_->width + x * step) * 4;
                bgra_[static_cast<std::size_t>(y) * bgraSize_.width + x] =
                    (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = bgraSize_.width;
    info.bmiHeader.biHeight = -bgraSize_.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ::SetStretchBltMode(dc, COLORONCOLOR);
    ::StretchDIBits(dc, at.x, at.y, drawn.width, drawn.height, 0, 0, bgraSize_.width,
                    bgraSize_.height, bgra_.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void PreviewWindow::PaintMarks(HDC dc, const RECT& exposed, app::Point at) {
    if (cells_.Empty()) return;
    // Marked cells: crossed when large enough to see through, else filled.
    const int cw = pixels_.width / cells_.width, ch = pixels_.height / cells_.height;
    // Hatching is used only when a cell is at least 4 drawn pixels wide; smaller cells would lose
    // their hatch, so they are filled solid.
    const bool crossed = drawn_.Scaled(cw) >= 4;
    const std::size_t count = static_cast<std::size_t>(cells_.width) * cells_.height;
    for (const auto& [marks, colour] :
         {std::pair{&marks_, RGB(255, 0, 255)}, std::pair{&shapeMarks_, RGB(0, 255, 255)}}) {
        // A mark list that does not match the grid, for example an empty one when marking is off,
        // is skipped.
        if (marks->size() != count) continue;
        HBRUSH brush =
            crossed ? ::CreateHatchBrush(HS_DIAGCROSS, colour) : ::CreateSolidBrush(colour);
        ::SetBkMode(dc, TRANSPARENT);
        for (int y = 0; y < cells_.height; ++y)
            for (int x = 0; x < cells_.width; ++x) {
                if (!(*marks)[static_cast<std::size_t>(y) * cells_.width + x]) continue;
                const RECT cell{at.x + drawn_.Scaled(x * cw), at.y + drawn_.Scaled(y * ch),
                                at.x + drawn_.Scaled(x * cw) + std::max(1, drawn_.Scaled(cw)),
                                at.y + drawn_.Scaled(y * ch) + std::max(1, drawn_.Scaled(ch))};
                RECT shown;
                // Only cells that touch the exposed area are filled; the paint DC clips the rest.
                if (::IntersectRect(&shown, &cell, &exposed)) ::FillRect(dc, &cell, brush);
            }
        ::DeleteObject(brush);
    }
}

// The words over the top of the view (app::PreviewContent::Caption), as a tooltip shows
// them; the cells under them are still hovered.
void PreviewWindow::PaintCaption(HDC dc) {
    const std::wstring words = Wide(content_.Caption(CurrentView()));
    if (words.empty()) return;
    RECT client;
    ::GetClientRect(canvas_, &client);
    const int margin = Scaled(4, dpi_);
    HGDIOBJ old = ::SelectObject(dc, font_);
    RECT text{margin, margin, client.right - margin, client.bottom};
    ::DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &text,
                DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    // The band runs from the top of the canvas to the text plus one margin, and is drawn over the
    // image.
    RECT band{0, 0, client.right, text.bottom + margin};
    ::FillRect(dc, &band, ::GetSysColorBrush(COLOR_INFOBK));
    text = {margin, margin, client.right - margin, band.bottom};
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, ::GetSysColor(COLOR_INFOTEXT));
    ::DrawTextW(dc, words.c_str(), static_cast<int>(words.size()), &text,
                DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(dc, old);
}

bool PreviewWindow::Key(const MSG& message) {
    if (message.message != WM_CHAR) return false;
    // Only characters aimed at the preview or one of its controls are taken; the main window's
    // keys pass through.
    if (message.hwnd != window_ && !::IsChild(window_, message.hwnd)) return false;
    // '=' zooms in just as '+' does.
    if (message.wParam == L'+' || message.wParam == L'=') ZoomBy(+1);
    else if (message.wParam == L'-') ZoomBy(-1);
    else return false;
    return true;
}

LRESULT CALLBACK PreviewWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<PreviewWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<PreviewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
    // Exceptions here are not caught, unlike in the main window's procedure.
    return self->Handle(message, wParam, lParam);
}

LRESULT CALLBACK PreviewWindow::CanvasProcedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_NCCREATE)
        ::SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<PreviewWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // During CreateWindowExW canvas_ is still null, so the canvas's creation messages go to
    // DefWindowProcW until the handle has been stored.
    if (self == nullptr || self->canvas_ != window)
        return ::DefWindowProcW(window, message, wParam, lParam);
    return self->Canvas(message, wParam, lParam);
}

LRESULT PreviewWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        // WM_SIZE also arrives during the window's own creation, before the controls exist; it is
        // skipped then.
        if (canvas_ != nullptr) {
            Layout();
            if (zooms_.AtFit(CurrentView())) FitZoom();
        }
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case PictureViewButton:
        case MapViewButton:
        case MarkUnknownButton:
        case MarkShapesButton: Redraw(); break;
        case ZoomInButton: ZoomBy(+1); break;
        case ZoomOutButton: ZoomBy(-1); break;
        case FitButton: FitZoom(); break;
        default: break;
        }
        return 0;
    // The wheel message goes to the focused window, so it is forwarded to the canvas's handler
    // whichever control has the focus.
    case WM_MOUSEWHEEL: return Canvas(message, wParam, lParam);
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        // The new font is set on every control before the old one is deleted. SetWindowPos then
        // resizes the window, and the resulting WM_SIZE runs Layout at the new dpi_.
        HFONT font = DialogFont(dpi_);
        for (HWND control : buttons_)
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        for (HWND control : {status_, seed_})
            ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        ::DeleteObject(font_);
        font_ = font;
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CLOSE:
        ::ShowWindow(window_, SW_HIDE);
        // The window is only hidden, so the preview keeps its state and the owner just refreshes
        // its tick.
        if (Closed) Closed();
        return 0;
    default: return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

LRESULT PreviewWindow::Canvas(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(canvas_, &paint);
        Paint(dc, paint.rcPaint);
        ::EndPaint(canvas_, &paint);
        return 0;
    }
    // Returning 1 skips erasing, because Paint fills every exposed pixel itself.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: UpdateScrollBars(); return 0;
    case WM_HSCROLL: Scrolled(SB_HORZ, LOWORD(wParam)); return 0;
    case WM_VSCROLL: Scrolled(SB_VERT, LOWORD(wParam)); return 0;
    case WM_MOUSEWHEEL: {
        const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
        if (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) {
            // With Ctrl held, each wheel message zooms by one step, whatever its size.
            if (delta != 0) ZoomBy(delta > 0 ? +1 : -1);
        } else {
            // One notch of 120 moves three lines of 16 pixels, 48 at 96 DPI; turning the wheel
            // forward gives a positive delta, which scrolls up.
            scrollY_ -= delta * Scaled(16, dpi_) * 3 / WHEEL_DELTA;
            UpdateScrollBars();
            ::InvalidateRect(canvas_, nullptr, FALSE);
        }
        return 0;
    }
    // Taking the focus here makes wheel and key messages reach the preview after a click.
    case WM_LBUTTONDOWN: ::SetFocus(canvas_); return 0;
    case WM_MOUSEMOVE: {
        if (!tracking_) {
            // WM_MOUSELEAVE arrives only once per request, so tracking_ stops the request being
            // repeated until the mouse has left.
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, canvas_, 0};
            tracking_ = ::TrackMouseEvent(&track) != FALSE;
        }
        if (pixels_.Empty()) return 0;
        const app::Point at = Offset();
        // The short casts keep negative coordinates negative.
        const POINT mouse{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ShowCell(app::CellAt(drawn_, pixels_, cells_, {mouse.x - at.x, mouse.y - at.y}));
        return 0;
    }
    case WM_MOUSELEAVE:
        // The leave ends the tracking, so the next move arms it again.
        tracking_ = false;
        ShowCell(std::nullopt);
        return 0;
    default: return ::DefWindowProcW(canvas_, message, wParam, lParam);
    }
}

} // namespace korvane::win

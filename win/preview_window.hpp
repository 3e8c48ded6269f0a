#pragma once

#include "preview_content.hpp"
#include "view_zoom.hpp"
#include "zoom.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvane::win {

// The preview: a tool window beside the main window showing the open picture ("Picture")
// or the map of the last save drawn with the tileset ("Map"), as app::PreviewContent makes
// them and words their cells; zoomed in app's steps (+ and −, Ctrl and the wheel, Fit),
// with scroll bars where the image is larger than the window.
class PreviewWindow {
  public:
    using Sources = app::PreviewContent::Sources;
    PreviewWindow(Sources sources, HWND main, HWND log);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    HWND Handle() const { return window_; }
    void Show(bool shown);
    bool Shown() const { return ::IsWindowVisible(window_) != FALSE; }
    void ShowView(app::View view);

    void PictureChanged();
    void MapChanged();
    void NoteChanged();

    // A key pressed anywhere in the preview: + and − zoom; false for any other.
    bool Key(const MSG& message);

    // Called when the user closes the window.
    std::function<void()> Closed;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CanvasProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Canvas(UINT message, WPARAM wParam, LPARAM lParam);

    app::View CurrentView() const;
    void Layout();
    void Place();
    void Redraw();
    void ApplyZoom();
    void ZoomBy(int direction);
    void FitZoom();
    void ShowSeed();
    void ShowCell(std::optional<app::Point> cell);
    void Scrolled(int bar, int request);
    void UpdateScrollBars();
    app::Size CanvasRoom() const; // the canvas's client area without scroll bars
    app::Size Drawn() const;      // the image's size at the drawn zoom
    app::Point Offset() const;    // where the image's top left lies in the canvas
    void Paint(HDC dc, const RECT& exposed);
    void PaintPicture(HDC dc, app::Point at, app::Size drawn);
    void PaintMarks(HDC dc, const RECT& exposed, app::Point at);
    void PaintCaption(HDC dc);

    app::PreviewContent content_;
    app::ViewZooms zooms_;
    HWND main_, log_;
    HWND window_ = nullptr, canvas_ = nullptr, status_ = nullptr, seed_ = nullptr;
    std::vector<HWND> buttons_;
    HFONT font_ = nullptr;
    unsigned dpi_ = 96;
    bool placed_ = false;
    bool tracking_ = false;

    std::shared_ptr<const png::Image> image_; // the Picture's; the Map's is drawn by app
    app::Size pixels_;                        // the view's pixels at 1 ×
    app::Size cells_;
    std::vector<bool> marks_, shapeMarks_;
    std::vector<std::uint32_t> bgra_; // image_ as the DIB draws it, at the drawn zoom below 1
    app::Size bgraSize_;
    std::vector<std::uint32_t> region_; // the Map's part drawn, as the DIB takes it
    app::Zoom drawn_;                   // the zoom the canvas draws at
    int scrollX_ = 0, scrollY_ = 0;
};

} // namespace korvane::win

#pragma once

#include "preview_content.hpp"
#include "view_zoom.hpp"
#include "zoom.hpp"

#include <QImage>
#include <QMargins>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QScrollArea;
class QToolBar;

// The zoom's steps are app's.
using Zoom = korvane::app::Zoom;

// Draws an image at a zoom, nearest neighbour, with nothing smoothed.
class TPreviewCanvas : public QWidget {
  public:
    explicit TPreviewCanvas(QWidget* parent = nullptr);

    // image shows cells, each a block of image pixels of the same size.
    void SetImage(QImage image, QSize cells);
    // The part of a view at the canvas's zoom covering at least visible (canvas pixels),
    // and its top left; valid while the canvas paints.
    using ViewScale = std::function<QImage(QRect visible, QPoint* at)>;
    // An image of pixels at 1 ×, showing cells, drawn by draw at the zoom itself.
    void SetDrawn(QSize pixels, QSize cells, ViewScale draw);
    // Cells to mark, row by row, those of unknown colours and those of shape findings
    // (each drawn in a colour of its own); empty for none.
    void SetMarks(std::vector<bool> marks, std::vector<bool> shapeMarks = {});
    // SetImage's image; null for a drawn one.
    const QImage& Image() const { return image_; }
    // The image's pixels at 1 ×, either way.
    QSize ImageSize() const { return pixels_; }
    void SetZoom(Zoom zoom);
    Zoom CurrentZoom() const { return zoom_; }
    QSize Cells() const { return cells_; }

    // The cell under a point of the canvas, if any.
    std::optional<QPoint> CellAt(QPoint point) const;

    std::function<void(std::optional<QPoint>)> Hovered;
    // Called after each paint with the time it began; set only to trace paints.
    std::function<void(std::chrono::steady_clock::time_point)> Painted;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override;

  private:
    QImage image_;
    QImage reduced_; // image_ at a zoom below 1, made when first painted
    ViewScale draw_;
    QSize pixels_;
    QSize cells_;
    std::vector<bool> marks_;
    std::vector<bool> shapeMarks_;
    Zoom zoom_;
};

// The preview: a tool window beside the main window showing the open picture
// ("Picture") or the map of the last save drawn with the tileset ("Map"), as
// app::PreviewContent makes them and words their cells.
class TPreviewWnd : public QWidget {
  public:
    // Sources read each time a view is drawn; log takes the "Warning : " lines.
    using Sources = korvane::app::PreviewContent::Sources;
    TPreviewWnd(Sources sources, QWidget* parent);

    QToolBar* ToolBar1;
    QAction* PictureView1;
    QAction* MapView1;
    QAction* MarkUnknown1;
    QAction* MarkShapes1;
    QAction* ZoomIn1;
    QAction* ZoomOut1;
    QAction* Fit1;
    QScrollArea* Scroller1;
    TPreviewCanvas* Canvas1;
    // Over the top of the view, shown while it has words (app::PreviewContent::Caption).
    QLabel* Caption1;
    // The cell under the pointer; it never widens the window, and keeps StatusGap
    // pixels from the seed.
    QLabel* Status1;
    QLabel* Seed1;
    static constexpr int StatusGap = 12;

    // The picture was opened or read again.
    void PictureChanged();
    // A save, or another tileset: the Map view is drawn again.
    void MapChanged();
    // The status line's note changed.
    void NoteChanged();

    // The view shown's own zoom (the Map's scale for the same cells in either view),
    // kept across switches; Canvas1 draws it as app::DrawnZoom makes it.
    korvane::app::View CurrentView() const;
    Zoom ViewZoom() const { return zooms_.Of(CurrentView()); }
    void SetZoom(Zoom zoom);    // the view shown's, until Fit
    void ZoomBy(int direction); // +1 in, -1 out
    void FitZoom();

    // Called when the user closes the window.
    std::function<void()> Closed;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Beside main (the main window's frame), clear of its menu bar and covering its log
    // least, in frame margins.
    void Place(QRect main, QRect menu, QRect log, QMargins frame);
    void ShowSeed();
    void ShowCaption();
    void Redraw();
    void ApplyZoom();
    void ShowCell(std::optional<QPoint> cell);

    // Said on standard error, with KORVANE_TRACE_PAINT set, after the Map view's first
    // paint of each map (bench/latency_bench.cpp).
    void TracePaint(std::chrono::steady_clock::time_point start);

    korvane::app::PreviewContent content_;
    korvane::app::ViewZooms zooms_;
    bool placed_ = false;
    // Maps given (the one there is when the window opens the first), drawn, said.
    unsigned long maps_ = 1, mapOnCanvas_ = 0, mapTraced_ = 0;
};

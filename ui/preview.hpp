#pragma once

#include <QImage>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QScrollArea;
class QToolBar;

#include "explain.hpp"

namespace korvane {
class Bitmap;
struct MapSnapshot;
} // namespace korvane

namespace korvane::render {
class Tileset;
}

// A zoom factor: whole steps in (1, 2, 3, ...), halves out (1/2, 1/4, ...), so that
// every cell covers a whole number of screen pixels or an exact fraction of one.
class Zoom {
  public:
    static constexpr int MaxIn = 32;
    static constexpr int MaxOut = 5; // 1/32

    Zoom In() const;
    Zoom Out() const;
    // The largest zoom at which a picture of size fits into room (at least the smallest).
    static Zoom Fit(QSize picture, QSize room);

    int Scaled(int pixels) const { return step_ > 0 ? pixels * step_ : pixels >> -step_; }
    // The picture pixel under a screen pixel.
    int Unscaled(int screen) const { return step_ > 0 ? screen / step_ : screen << -step_; }
    QString Text() const;
    bool operator==(const Zoom&) const = default;

  private:
    int step_ = 1; // n > 0: ×n; -k: 1/2^k
};

// Draws an image at a zoom, nearest neighbour, with nothing smoothed.
class TPreviewCanvas : public QWidget {
  public:
    explicit TPreviewCanvas(QWidget* parent = nullptr);

    // image shows cells, each a block of image pixels of the same size.
    void SetImage(QImage image, QSize cells);
    // Cells to mark, row by row, those of unknown colours and those of shape findings
    // (each drawn in a colour of its own); empty for none.
    void SetMarks(std::vector<bool> marks, std::vector<bool> shapeMarks = {});
    const QImage& Image() const { return image_; }
    void SetZoom(Zoom zoom);
    Zoom CurrentZoom() const { return zoom_; }
    QSize Cells() const { return cells_; }

    // The cell under a point of the canvas, if any.
    std::optional<QPoint> CellAt(QPoint point) const;

    std::function<void(std::optional<QPoint>)> Hovered;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QSize sizeHint() const override;

  private:
    QImage image_;
    QImage reduced_; // image_ at a zoom below 1, made when first painted
    QSize cells_;
    std::vector<bool> marks_;
    std::vector<bool> shapeMarks_;
    Zoom zoom_;
};

// The preview: a tool window beside the main window showing the open picture
// ("Picture") or the map of the last save drawn with the tileset ("Map").
class TPreviewWnd : public QWidget {
  public:
    // Sources read each time a view is drawn; log takes the "Warning : " lines.
    struct Sources {
        std::function<const korvane::Bitmap*()> picture;    // null before an open
        std::function<std::string()> pictureName;           // its file name, without folders
        std::function<const korvane::MapSnapshot*()> saved; // null before a save
        std::function<const korvane::render::Tileset&()> tileset;
        std::function<void(const std::string&)> log;
    };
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
    // The cell under the pointer; it never widens the window, and keeps StatusGap
    // pixels from the seed.
    QLabel* Status1;
    QLabel* Seed1;
    static constexpr int StatusGap = 12;

    // The picture was opened or read again.
    void PictureChanged();
    // A save, or another tileset: the Map view is drawn again.
    void MapChanged();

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
    void Redraw();
    void DrawMap();
    void ShowCell(std::optional<QPoint> cell);
    // The open picture's classes, worked out when first asked for after each open.
    const korvane::ClassMap* PictureClasses();
    // Whether the saved map was made from the open picture as it is now.
    bool SavedIsPicture(const korvane::MapSnapshot& saved);

    Sources sources_;
    bool mapStale_ = true; // the saved map or the tileset changed since the Map was drawn
    QImage map_;
    QString mapProblem_;
    QString pictureProblem_;
    std::optional<korvane::ClassMap> pictureClasses_;
    bool placed_ = false;
};

/*
 * Shows the picture or its map in a tool window beside the main window, with zoom, marked cells, a
 * caption laid over the view and a status line for the hovered cell. TPreviewCanvas either draws a
 * held QImage at the zoom, each pixel as a block or every n-th pixel, or, for the map, asks a draw
 * callback for the visible region; it reports the cell under the mouse through Hovered.
 * TPreviewWnd keeps the content and a zoom for each view; toolbar actions, Ctrl+wheel and viewport
 * resizes lead to Redraw, ZoomBy or FitZoom, which all end in ApplyZoom giving the canvas its
 * zoom. The window's place is worked out at the first show and once more when it is first exposed.
 */
#include "preview.hpp"

#include "placement.hpp"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// A label that takes the width its layout gives it, long texts elided within it, so
// that no text widens the window.
class TElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // A zero width lets the layout, not the text, decide the label's width; the height is
    // QLabel's.
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // QLabel's own painting is replaced: the text is always elided to the width it has now, left
    // aligned and vertically centred.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
    }
};

// The menu bar's titles, in screen coordinates (the whole bar where it has none): what
// the preview leaves uncovered, since the menus have no shortcuts.
QRect MenuTitles(const QWidget* bar) {
    // No bar gives an empty rectangle, which app::Beside receives as is.
    if (bar == nullptr) return {};
    QRect titles;
    if (const auto* menus = qobject_cast<const QMenuBar*>(bar))
        for (QAction* a : menus->actions())
            if (a->isVisible()) titles |= menus->actionGeometry(a);
    // A bar that is not a QMenuBar, or has no visible titles, counts whole.
    if (titles.isEmpty()) titles = bar->rect();
    // actionGeometry is in the bar's coordinates, so only the top left needs mapping to the
    // screen.
    return {bar->mapToGlobal(titles.topLeft()), titles.size()};
}

} // namespace

TPreviewCanvas::TPreviewCanvas(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    // paintEvent fills every exposed pixel, starting with the dark background, so Qt need not
    // clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewCanvas::SetImage(QImage image, QSize cells) {
    image_ = std::move(image);
    // pixels_ is the image's size, and an empty draw_ sends paintEvent along the image path.
    pixels_ = image_.size();
    draw_ = {};
    cells_ = cells;
    // The reduced copy belongs to one image and one zoom, so it is dropped whenever either
    // changes.
    reduced_ = {};
    resize(sizeHint());
    update();
}

void TPreviewCanvas::SetDrawn(QSize pixels, QSize cells, ViewScale draw) {
    image_ = {};
    // No pixels leaves no draw callback either, and paintEvent then draws only the background.
    pixels_ = pixels.isEmpty() ? QSize() : pixels;
    draw_ = pixels_.isEmpty() ? ViewScale() : std::move(draw);
    cells_ = cells;
    reduced_ = {};
    resize(sizeHint());
    update();
}

void TPreviewCanvas::SetMarks(std::vector<bool> marks, std::vector<bool> shapeMarks) {
    marks_ = std::move(marks);
    shapeMarks_ = std::move(shapeMarks);
    update();
}

void TPreviewCanvas::SetZoom(Zoom zoom) {
    zoom_ = zoom;
    reduced_ = {};
    resize(sizeHint());
    update();
}

QSize TPreviewCanvas::sizeHint() const {
    // At least 1×1, even for no image.
    return {std::max(1, zoom_.Scaled(pixels_.width())),
            std::max(1, zoom_.Scaled(pixels_.height()))};
}

std::optional<QPoint> TPreviewCanvas::CellAt(QPoint point) const {
    using korvane::ui::ToApp;
    // Without pixels there is no cell to report.
    if (pixels_.isEmpty()) return {};
    const auto cell = korvane::app::CellAt(zoom_, ToApp(pixels_), ToApp(cells_), ToApp(point));
    if (!cell) return {};
    return korvane::ui::ToQt(*cell);
}

void TPreviewCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(event->rect(), palette().dark());
    if (pixels_.isEmpty()) return;
    // Only the exposed part that lies inside the drawn size is drawn.
    const QRect exposed = event->rect() & QRect(QPoint(0, 0), sizeHint());
    if (draw_) {
        // What the scroller shows, so that scrolling a little draws no more.
        const QRect visible = (visibleRegion().boundingRect() | exposed) & rect();
        QPoint at;
        // The callback gives a part and its top left in canvas coordinates; a null part draws
        // nothing.
        const QImage part = draw_(visible, &at);
        const QRect target = exposed & QRect(at, part.size());
        // Translating by -at turns the target into the same rectangle inside the part.
        if (!part.isNull()) painter.drawImage(target.topLeft(), part, target.translated(-at));
    } else if (zoom_.Scaled(1) >= 1) {
        // Only the cells exposed, each a whole block of screen pixels.
        const int z = zoom_.Scaled(1);
        // With z = 3 and an exposed left of 10 and width of 20, source starts at 3 and is 8 wide;
        // the +2 covers cells cut at either edge, and the image's rectangle clips the rest.
        const QRect source(exposed.left() / z, exposed.top() / z, exposed.width() / z + 2,
                           exposed.height() / z + 2);
        const QRect part = source & image_.rect();
        painter.drawImage(QRect(part.topLeft() * z, part.size() * z), image_, part);
    } else {
        // Every 2^k-th pixel, the top left one of each block.
        if (reduced_.isNull()) {
            // With a step of 4, the reduced pixel at x reads source x·4, so 0, 4, 8 and so on.
            const int step = zoom_.Unscaled(1);
            reduced_ = QImage(sizeHint(), QImage::Format_ARGB32);
            // Converted once so that pixel() gives ARGB whatever the image's own format.
            const QImage source = image_.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < reduced_.height(); ++y)
                for (int x = 0; x < reduced_.width(); ++x)
                    reduced_.setPixel(x, y, source.pixel(x * step, y * step));
        }
        painter.drawImage(QPoint(0, 0), reduced_);
    }
    if (cells_.isEmpty()) return;
    // Marked cells: crossed when large enough to see through, else filled.
    const int cw = pixels_.width() / cells_.width(), ch = pixels_.height() / cells_.height();
    // A cell drawn at least 4 screen pixels wide is crossed, so the picture shows through.
    const Qt::BrushStyle style = zoom_.Scaled(cw) >= 4 ? Qt::DiagCrossPattern : Qt::SolidPattern;
    const std::size_t count = static_cast<std::size_t>(cells_.width()) * cells_.height();
    for (const auto& [marks, colour] :
         {std::pair{&marks_, Qt::magenta}, std::pair{&shapeMarks_, Qt::cyan}}) {
        // A mark list of another length, such as an empty one when the marks are off, is not
        // drawn.
        if (marks->size() != count) continue;
        const QBrush mark(colour, style);
        for (int y = 0; y < cells_.height(); ++y)
            for (int x = 0; x < cells_.width(); ++x) {
                // The marks are row by row: cell (x, y) is at y·width + x.
                if (!(*marks)[static_cast<std::size_t>(y) * cells_.width() + x]) continue;
                const QRect cell(zoom_.Scaled(x * cw), zoom_.Scaled(y * ch),
                                 std::max(1, zoom_.Scaled(cw)), std::max(1, zoom_.Scaled(ch)));
                if (cell.intersects(exposed)) painter.fillRect(cell, mark);
            }
    }
}

bool TPreviewCanvas::event(QEvent* event) {
    // Paints are timed only when Painted is set.
    if (event->type() != QEvent::Paint || !Painted) return QWidget::event(event);
    const auto start = std::chrono::steady_clock::now();
    const bool done = QWidget::event(event);
    // Painted is called after the paint, with the time it began.
    Painted(start);
    return done;
}

void TPreviewCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (Hovered) Hovered(CellAt(event->position().toPoint()));
}

void TPreviewCanvas::leaveEvent(QEvent*) {
    // Leaving the canvas tells Hovered there is no cell.
    if (Hovered) Hovered(std::nullopt);
}

namespace {

// The RGBA image itself, kept alive by the QImage that shows it.
QImage ToQImage(std::shared_ptr<const korvane::png::Image> image) {
    // No image gives a null QImage.
    if (!image) return {};
    using Kept = std::shared_ptr<const korvane::png::Image>;
    const korvane::png::Image& rgba = *image;
    // The QImage uses the pixel buffer in place; a heap copy of the shared_ptr is its cleanup data
    // and is deleted with it, so the pixels live as long as the QImage and its shallow copies.
    return QImage(
        rgba.pixels.data(), rgba.width, rgba.height, rgba.width * 4, QImage::Format_RGBA8888,
        [](void* kept) { delete static_cast<Kept*>(kept); }, new Kept(std::move(image)));
}

} // namespace

TPreviewWnd::TPreviewWnd(Sources sources, QWidget* parent)
    : QWidget(parent, Qt::Tool), content_(std::move(sources)) {
    setWindowTitle("Preview");
    resize(460, 400);

    ToolBar1 = new QToolBar(this);
    auto* views = new QActionGroup(this);
    PictureView1 = ToolBar1->addAction("Picture");
    MapView1 = ToolBar1->addAction("Map");
    for (QAction* a : {PictureView1, MapView1}) {
        a->setCheckable(true);
        views->addAction(a);
    }
    // The picture view is the one checked at first; the group keeps exactly one of the two
    // checked.
    PictureView1->setChecked(true);
    ToolBar1->addSeparator();
    MarkUnknown1 = ToolBar1->addAction("Mark unknown colours");
    MarkUnknown1->setCheckable(true);
    MarkShapes1 = ToolBar1->addAction("Mark shape findings");
    MarkShapes1->setCheckable(true);
    // Named short on the bar, whole in the tooltip, so that the bar fits the default width.
    MarkUnknown1->setIconText("Unknown colours");
    MarkShapes1->setIconText("Shape findings");
    for (QAction* mark : {MarkUnknown1, MarkShapes1}) mark->setToolTip(mark->text());
    ToolBar1->addSeparator();
    ZoomIn1 = ToolBar1->addAction("+");
    // Both + and = zoom in.
    ZoomIn1->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal)});
    ZoomOut1 = ToolBar1->addAction("−");
    ZoomOut1->setShortcuts({QKeySequence(Qt::Key_Minus)});
    Fit1 = ToolBar1->addAction("Fit");

    Canvas1 = new TPreviewCanvas;
    Scroller1 = new QScrollArea(this);
    Scroller1->setWidget(Canvas1);
    Scroller1->setAlignment(Qt::AlignCenter);
    Scroller1->setBackgroundRole(QPalette::Dark);
    // The viewport's resizes refit the zoom and the caption, and its Ctrl+wheel zooms
    // (eventFilter).
    Scroller1->viewport()->installEventFilter(this);
    // A child of the viewport, not of the canvas, so the caption stays on top of the view while
    // the canvas scrolls.
    Caption1 = new QLabel(Scroller1->viewport());
    Caption1->setAlignment(Qt::AlignCenter);
    Caption1->setWordWrap(true);
    Caption1->setMargin(4);
    Caption1->setAutoFillBackground(true);
    Caption1->setBackgroundRole(QPalette::ToolTipBase);
    Caption1->setForegroundRole(QPalette::ToolTipText);
    // The cells under it are still hovered.
    Caption1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Caption1->hide();

    Status1 = new TElidedLabel(this);
    // Ignored lets the layout set the width; with both labels at stretch 1 they share the line
    // equally.
    Status1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The seed's words may be long: cut short as the status's are, whole in the tooltip.
    Seed1 = new TElidedLabel(this);
    Seed1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* status = new QHBoxLayout;
    status->setContentsMargins(4, 2, 4, 2);
    status->setSpacing(StatusGap);
    status->addWidget(Status1, 1);
    status->addWidget(Seed1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Scroller1, 1);
    layout->addLayout(status);

    connect(views, &QActionGroup::triggered, this, [this] { Redraw(); });
    for (QAction* mark : {MarkUnknown1, MarkShapes1})
        connect(mark, &QAction::toggled, this, [this] { Redraw(); });
    connect(ZoomIn1, &QAction::triggered, this, [this] { ZoomBy(+1); });
    connect(ZoomOut1, &QAction::triggered, this, [this] { ZoomBy(-1); });
    connect(Fit1, &QAction::triggered, this, [this] { FitZoom(); });
    Canvas1->Hovered = [this](std::optional<QPoint> cell) { ShowCell(cell); };
    // Paint timing is set up only when KORVANE_TRACE_PAINT is set.
    if (qEnvironmentVariableIsSet("KORVANE_TRACE_PAINT"))
        Canvas1->Painted = [this](std::chrono::steady_clock::time_point start) {
            TracePaint(start);
        };
}

void TPreviewWnd::TracePaint(std::chrono::steady_clock::time_point start) {
    // Only the map view is traced, and each map once, when its number first reaches the screen.
    if (CurrentView() != korvane::app::View::Map || mapOnCanvas_ == mapTraced_) return;
    mapTraced_ = mapOnCanvas_;
    const auto ns = [](std::chrono::steady_clock::time_point t) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
    };
    // Both times are nanoseconds since the steady clock's epoch, so only their differences mean
    // anything.
    std::fprintf(stderr, "korvane: map %lu painted %lld %lld\n", mapTraced_, ns(start),
                 ns(std::chrono::steady_clock::now()));
}

void TPreviewWnd::PictureChanged() {
    // Whether the map changed too is content_'s answer.
    const bool mapChanged = content_.PictureChanged();
    // The picture view always redraws; the map view redraws only when the map changed and the
    // window is visible.
    if (PictureView1->isChecked() || (mapChanged && isVisible())) Redraw();
    else {
        // The Map view and the seed say when the map no longer is the picture's.
        ShowSeed();
        ShowCaption();
        ShowCell(std::nullopt);
    }
}

void TPreviewWnd::MapChanged() {
    // maps_ counts the maps received; Redraw stores it in mapOnCanvas_ for TracePaint.
    ++maps_;
    content_.MapChanged();
    // Drawn now when it can be seen, so that missing tiles are told with the save.
    if (isVisible()) Redraw();
}

void TPreviewWnd::NoteChanged() {
    ShowCaption();
    ShowCell(std::nullopt);
}

void TPreviewWnd::SetZoom(Zoom zoom) {
    // Each view keeps its own zoom, so switching views restores the other's.
    zooms_.Set(CurrentView(), zoom);
    ApplyZoom();
}

void TPreviewWnd::ZoomBy(int direction) {
    SetZoom(direction > 0 ? ViewZoom().In() : ViewZoom().Out());
}

void TPreviewWnd::FitZoom() {
    const korvane::app::View view = CurrentView();
    const korvane::app::Size image = korvane::ui::ToApp(Canvas1->ImageSize());
    // The fitted zoom is recorded together with the image size it fits.
    zooms_.Fitted(view,
                  korvane::app::FitView(view, image, content_.Tile(),
                                        korvane::ui::ToApp(Scroller1->viewport()->size())),
                  image);
    ApplyZoom();
}

void TPreviewWnd::ApplyZoom() {
    // The view's zoom, with the content's tile, becomes the canvas's drawn zoom.
    Canvas1->SetZoom(korvane::app::DrawnZoom(CurrentView(), ViewZoom(), content_.Tile()));
    ShowCell(std::nullopt);
}

bool TPreviewWnd::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == Scroller1->viewport()) {
        ShowCaption();
        // zooms_ learns that the room changed before it is asked whether a fit is due.
        zooms_.RoomChanged();
        // A fit that takes the scroll bars away resizes it once more, and is fitted to that.
        if (isVisible() && zooms_.FitDue(CurrentView(), korvane::ui::ToApp(Canvas1->ImageSize())))
            FitZoom();
    }
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // Ctrl with a sideways wheel is taken without zooming; returning true keeps the
            // scroller from scrolling either way.
            if (wheel->angleDelta().y() != 0) ZoomBy(wheel->angleDelta().y() > 0 ? +1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TPreviewWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Redraw();
    // The window is placed only at its first show; later shows keep where the user left it.
    if (placed_) return;
    placed_ = true;
    if (parentWidget() != nullptr) {
        // The main window's frame stands in for this one's until the window manager has
        // framed it; then the place is worked out once more, and kept for the run.
        const QWidget* main = parentWidget()->window();
        // What the preview should cover least is the log, when the main window has one.
        const auto* window = qobject_cast<const QMainWindow*>(main);
        // Without a central widget the whole main window counts as the log.
        const QWidget* log = window && window->centralWidget() ? window->centralWidget() : main;
        const QWidget* bar = window ? window->menuWidget() : nullptr;
        const QRect beside = main->frameGeometry();
        const QRect menu = MenuTitles(bar);
        // The log in screen coordinates, as the bar's titles are.
        const QRect covered(log->mapToGlobal(QPoint(0, 0)), log->size());
        // A first place straight away, using the main window's frame margins.
        Place(beside, menu, covered, korvane::ui::FrameMargins(main));
        // Against the main window as it was: the preview does not follow it later.
        korvane::ui::OnceExposed(this, [this, beside, menu, covered] {
            Place(beside, menu, covered, korvane::ui::FrameMargins(this));
        });
    }
    // The layout is brought up to date so that a fit uses the viewport's true size.
    layout()->activate();
    if (zooms_.AtFit(CurrentView())) FitZoom();
}

void TPreviewWnd::Place(QRect main, QRect menu, QRect log, QMargins frame) {
    // The main window's screen gives the room; no screen leaves the window where it is.
    const QScreen* screen = parentWidget()->window()->screen();
    if (screen == nullptr) return;
    const korvane::ui::Placement placed =
        korvane::ui::Beside(main, menu, log, size(), frame, screen->availableGeometry());
    // Only what changed is set.
    if (placed.size != size()) resize(placed.size);
    if (placed.at != pos()) move(placed.at);
}

void TPreviewWnd::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Closed is told after Qt has handled the close.
    if (Closed) Closed();
}

korvane::app::View TPreviewWnd::CurrentView() const {
    return PictureView1->isChecked() ? korvane::app::View::Picture : korvane::app::View::Map;
}

void TPreviewWnd::ShowSeed() {
    Seed1->setText(QString::fromStdString(content_.SeedWords()));
    Seed1->setToolTip(Seed1->text());
}

void TPreviewWnd::ShowCaption() {
    const QString words = QString::fromStdString(content_.Caption(CurrentView()));
    Caption1->setText(words);
    Caption1->setVisible(!words.isEmpty());
    const int width = Scroller1->viewport()->width();
    Caption1->setGeometry(0, 0, width, Caption1->heightForWidth(width));
    Caption1->raise();
}

void TPreviewWnd::Redraw() {
    ShowSeed();
    // The marks act on the picture only, so the map view disables them.
    for (QAction* mark : {MarkUnknown1, MarkShapes1}) mark->setEnabled(PictureView1->isChecked());
    korvane::app::PreviewContent::Shown shown =
        content_.Show(CurrentView(), MarkUnknown1->isChecked(), MarkShapes1->isChecked());
    using korvane::ui::ToQt;
    if (CurrentView() == korvane::app::View::Map) {
        // Drawn at the canvas's zoom, only the cells that changed since it was last drawn.
        Canvas1->SetDrawn(ToQt(shown.pixels), ToQt(shown.cells), [this](QRect visible, QPoint* at) {
            const korvane::app::MapViewImage::Region region =
                content_.MapRegion(Canvas1->CurrentZoom(), korvane::ui::ToApp(visible));
            if (region.image == nullptr) return QImage();
            *at = ToQt(region.at);
            const korvane::png::Image& image = *region.image;
            return QImage(image.pixels.data(), image.width, image.height, image.width * 4,
                          QImage::Format_RGBA8888);
        });
        // Which map the canvas now shows, for TracePaint.
        mapOnCanvas_ = maps_;
    } else Canvas1->SetImage(ToQImage(std::move(shown.image)), ToQt(shown.cells));
    ShowCaption();
    // The marks come after the image, whose cell size they are drawn with.
    Canvas1->SetMarks(std::move(shown.marks), std::move(shown.shapeMarks));
    // Before the window is shown its room is not known: it is fitted when shown.
    if (isVisible() && zooms_.FitDue(CurrentView(), korvane::ui::ToApp(Canvas1->ImageSize())))
        FitZoom();
    else ApplyZoom();
}

void TPreviewWnd::ShowCell(std::optional<QPoint> cell) {
    std::optional<korvane::app::Point> at;
    if (cell) at = korvane::ui::ToApp(*cell);
    // The words depend on the view, the cell, or none, and the zoom.
    const QString words =
        QString::fromStdString(content_.StatusWords(CurrentView(), at, ViewZoom()));
    Status1->setText(words);
    // Whole in the tooltip where the line is too narrow for it.
    Status1->setToolTip(words);
}

// The preview's Map view of a 255 × 255 map with the template (16 × 16 tiles): drawn
// whole at the view's scale for a visible part of 1920 × 1080 at each zoom, a save
// that changes a few cells, a switch from the Picture view and back, and the whole
// render at full size the Map view used to be drawn from.
#include "../tests/bmp_writer.hpp"
#include "bitmap.hpp"
#include "classify.hpp"
#include "generate.hpp"
#include "map_snapshot.hpp"
#include "map_state.hpp"
#include "map_view_image.hpp"
#include "png.hpp"
#include "preview_content.hpp"
#include "render_map.hpp"
#include "tileset.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace korvane;
using app::MapViewImage;
using app::Rect;
using app::Zoom;

// The picture of the other benchmarks: mixed classes in blocks of a few cells.
std::vector<std::uint32_t> Colours() {
    const std::uint32_t colours[] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0x00FF00, 0x0000FF, 0x404040,
                                     0xFF0000, 0xFF00FF, 0x008000, 0xFF8040, 0x00FFFF};
    std::vector<std::uint32_t> px;
    for (int y = 0; y < 255; ++y)
        for (int x = 0; x < 255; ++x) px.push_back(colours[((x / 3) * 7 + (y / 4) * 5) % 11]);
    return px;
}

const Bitmap& Picture() {
    static const Bitmap picture = [] {
        test::BmpFile file;
        file.width = file.height = 255;
        file.pixelData = test::PackRows(255, 255, 24, Colours());
        Bitmap bitmap;
        bitmap.LoadFromMemory(file.Encode(), "bench.bmp");
        return bitmap;
    }();
    return picture;
}

const MapSnapshot& Map() {
    static const MapSnapshot map = [] {
        MapWidth = MapHeight = 255;
        Step1Execute(Picture().View());
        Step2Execute(1u);
        return TakeSnapshot(1, "bench.bmp");
    }();
    return map;
}

// Zooms as steps: n > 0 is n ×, -k is 1/2^k.
Zoom ZoomOf(std::int64_t step) {
    return step > 0 ? Zoom::Times(int(step)) : Zoom::Over(int(-step));
}

void Zooms(benchmark::internal::Benchmark* b) {
    for (int step : {-5, -4, -3, -2, -1, 1, 2, 3, 4, 8, 16, 32}) b->Arg(step);
}

const Rect Visible(0, 0, 1920, 1080);

// Every cell drawn again, as after another tileset or zoom.
void BM_FullRedraw(benchmark::State& state) {
    const Zoom zoom = ZoomOf(state.range(0));
    const render::Tileset& tileset = render::TemplateTileset();
    MapViewImage view;
    for (auto _ : state) {
        view.Clear();
        view.SetMap(Map(), tileset);
        benchmark::DoNotOptimize(view.Draw(zoom, Visible).image);
    }
    state.counters["cells"] = static_cast<double>(view.CellsDrawn());
    state.SetLabel(zoom.Text());
}
BENCHMARK(BM_FullRedraw)->Apply(Zooms)->Unit(benchmark::kMillisecond);

// A save that changes five cells, all of them visible.
void BM_SaveChangingAFewCells(benchmark::State& state) {
    const Zoom zoom = ZoomOf(state.range(0));
    const render::Tileset& tileset = render::TemplateTileset();
    MapSnapshot other = Map();
    for (int i : {0, 3, 260, 520, 1000}) other.tiles[static_cast<std::size_t>(i)] ^= 1;
    MapViewImage view;
    view.SetMap(Map(), tileset);
    view.Draw(zoom, Visible);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        view.SetMap(flip ? other : Map(), tileset);
        benchmark::DoNotOptimize(view.Draw(zoom, Visible).image);
    }
    state.counters["cells"] = static_cast<double>(view.CellsDrawn());
    state.SetLabel(zoom.Text());
}
BENCHMARK(BM_SaveChangingAFewCells)->Apply(Zooms)->Unit(benchmark::kMillisecond);

// The Picture view shown, then the Map view as the window draws it.
void BM_ViewSwitch(benchmark::State& state) {
    const Zoom zoom = ZoomOf(state.range(0));
    app::PreviewContent content({
        [] { return &Picture(); },
        [] { return std::string("bench.bmp"); },
        [] { return &Map(); },
        []() -> const render::Tileset& { return render::TemplateTileset(); },
        {},
        {},
        {},
        {},
    });
    content.MapChanged();
    for (auto _ : state) {
        benchmark::DoNotOptimize(content.Show(app::View::Picture, false, false).image);
        content.Show(app::View::Map, false, false);
        benchmark::DoNotOptimize(content.MapRegion(zoom, Visible).image);
    }
    state.SetLabel(zoom.Text());
}
BENCHMARK(BM_ViewSwitch)->Apply(Zooms)->Unit(benchmark::kMillisecond);

// The face's share: the RGBA part drawn onto a window's backing store, unscaled.
void BM_QtDrawsTheVisiblePart(benchmark::State& state) {
    MapViewImage view;
    view.SetMap(Map(), render::TemplateTileset());
    const MapViewImage::Region region = view.Draw(Zoom(), Visible);
    const png::Image& image = *region.image;
    const QImage part(image.pixels.data(), image.width, image.height, image.width * 4,
                      QImage::Format_RGBA8888);
    QImage screen(Visible.width, Visible.height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.drawImage(QPoint(0, 0), part,
                          QRect(-region.at.x, -region.at.y, Visible.width, Visible.height));
    }
}
BENCHMARK(BM_QtDrawsTheVisiblePart)->Unit(benchmark::kMillisecond);

// Before: the whole map at full size, as RGBA, which the canvas then scaled.
void BM_WholeRenderAtFullSize(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            png::ToRgba(render::RenderMap(Map(), render::TemplateTileset()).image));
}
BENCHMARK(BM_WholeRenderAtFullSize)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

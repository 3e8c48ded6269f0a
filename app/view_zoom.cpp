/*
 * Keeps a zoom and Fit state for each of the Picture and Map views, and finds the zoom at which a
 * view's image fits its room.
 */
#include "view_zoom.hpp"

namespace korvane::app {

void ViewZooms::Set(View view, Zoom zoom) {
    State& s = state(view);
    s.zoom = zoom;
    s.fit = false;
}

bool ViewZooms::FitDue(View view, Size shown) const {
    const State& s = state(view);
    // Due only at Fit, and then only when not yet fitted for this room or when the shown size
    // differs from the last fit's.
    return s.fit && (!s.fitted || !(s.shown == shown));
}

void ViewZooms::Fitted(View view, Zoom fitted, Size shown) {
    state(view) = {fitted, true, true, shown};
}

void ViewZooms::RoomChanged() { picture_.fitted = map_.fitted = false; }

Zoom DrawnZoom(View view, Zoom zoom, Size tile) {
    return view == View::Map ? zoom : CellZoom(zoom, tile.width);
}

Zoom FitView(View view, Size image, Size tile, Size room) {
    // An empty image gets the default zoom, which is 1 ×.
    if (image.Empty()) return {};
    return FitDrawn(
        [&](Zoom z) {
            const Zoom drawn = DrawnZoom(view, z, tile);
            return Size{drawn.Scaled(image.width), drawn.Scaled(image.height)};
        },
        room);
}

} // namespace korvane::app

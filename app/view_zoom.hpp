#pragma once

#include "cell_words.hpp"
#include "geometry.hpp"
#include "zoom.hpp"

namespace korvane::app {

// Each view's own zoom, kept across switches of view: at Fit until it is stepped, and
// while at Fit fitted again whenever what the view shows or the room it has changes size. A Picture
// view's zoom is the Map view's scale for the same cells (CellZoom draws it).
class ViewZooms {
  public:
    Zoom Of(View view) const { return state(view).zoom; }
    bool AtFit(View view) const { return state(view).fit; }
    // A zoom chosen by the user: kept, whatever the view shows next, until Fit.
    void Set(View view, Zoom zoom);
    // Whether the view must be fitted before it shows something of size shown.
    bool FitDue(View view, Size shown) const;
    // The view fitted (at Fit from now on) to fitted, for something of size shown.
    void Fitted(View view, Zoom fitted, Size shown);
    // The room the views are drawn in changed: each view at Fit is due again.
    void RoomChanged();

  private:
    struct State {
        Zoom zoom;
        bool fit = true;
        bool fitted = false; // for the room as it is
        Size shown;          // what it was last fitted for
    };
    State& state(View view) { return view == View::Picture ? picture_ : map_; }
    const State& state(View view) const { return view == View::Picture ? picture_ : map_; }
    State picture_, map_;
};

// The zoom at which a view draws its image: the Map view's as it is, the Picture view's
// as large per cell as the Map view's tiles tile wide at that zoom.
Zoom DrawnZoom(View view, Zoom zoom, Size tile);

// The largest zoom of view at which cells of tile drawn as DrawnZoom draws them fit into
// room; image is the view's image (cells × tile for the Map, cells for the Picture).
Zoom FitView(View view, Size image, Size tile, Size room);

} // namespace korvane::app

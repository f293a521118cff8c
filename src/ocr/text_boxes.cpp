/*
 * Turns a probability map into rotated text boxes. The map is thresholded into a state array, each
 * connected region is flooded and reduced to its row ends, and a convex hull and minimum-area
 * rectangle are fitted to those. Rectangles that are too thin or score too low are dropped, the
 * others are grown and converted to corners. The score is taken before growing, because the added
 * margin is mostly background. min_area_box uses the same hull and rectangle steps for a caller's
 * own points.
 */
#include "ocr/text_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora {
namespace {

using Point = std::array<double, 2>;

// Positive when b lies on the side of o→a towards which +x turns to +y, zero when the three are
// collinear: o (0,0), a (1,0), b (1,1) gives 1.
double cross(const Point& o, const Point& a, const Point& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Andrew's monotone chain; collinear points are dropped.
std::vector<Point> convex_hull(std::vector<Point> points) {
  // The chain needs the points ordered by x and then y, and std::unique only removes neighbours,
  // so the sort comes first.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  if (points.size() < 3) return points;
  // Each of the two passes pushes a point at most once, so twice the point count is enough room.
  std::vector<Point> hull(2 * points.size());
  std::size_t k = 0;
  for (const Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Walks back from the second-last point, since the last one already ends the first chain. The
  // bound `lower` stops this pass from popping points of that chain.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The second pass ends by pushing the starting point again; the resize cuts off that repeat.
  // Collinear input leaves just its two end points.
  hull.resize(k - 1);
  return hull;
}

// A rectangle as centre, unit axis `u` (near-horizontal, pointing right) and half extents.
struct Rect {
  double cx = 0, cy = 0;
  double ux = 1, uy = 0;
  double half_w = 0, half_h = 0;
};

// A minimum-area rectangle has a side along some hull edge, so trying each edge direction is
// enough. Two points give a rectangle of zero height, one point a rectangle without extent.
Rect fit_rect(const std::vector<Point>& hull) {
  Rect best;
  if (hull.empty()) return best;
  if (hull.size() == 1) {
    best.cx = hull[0][0];
    best.cy = hull[0][1];
    return best;
  }
  double best_area = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const Point& a = hull[i];
    const Point& b = hull[(i + 1) % hull.size()];
    double ux = b[0] - a[0], uy = b[1] - a[1];
    const double len = std::hypot(ux, uy);
    if (len <= 0) continue;
    ux /= len;
    uy /= len;
    double s_min = std::numeric_limits<double>::infinity(), s_max = -s_min;
    double t_min = s_min, t_max = -s_min;
    for (const Point& p : hull) {
      // s is the position along the edge direction and t the position along its perpendicular
      // (-uy, ux); their ranges are the rectangle's sides.
      const double s = p[0] * ux + p[1] * uy;
      const double t = -p[0] * uy + p[1] * ux;
      s_min = std::min(s_min, s);
      s_max = std::max(s_max, s);
      t_min = std::min(t_min, t);
      t_max = std::max(t_max, t);
    }
    const double area = (s_max - s_min) * (t_max - t_min);
    // The small margin keeps the earlier edge when areas differ only by rounding noise, so the
    // result does not flip between equal rectangles.
    if (area < best_area - 1e-9) {
      best_area = area;
      const double sc = (s_min + s_max) / 2, tc = (t_min + t_max) / 2;
      // Rotates the middle of both ranges from edge coordinates back to map coordinates.
      best.cx = sc * ux - tc * uy;
      best.cy = sc * uy + tc * ux;
      best.ux = ux;
      best.uy = uy;
      best.half_w = (s_max - s_min) / 2;
      best.half_h = (t_max - t_min) / 2;
    }
  }
  // Make `u` the axis nearest to horizontal, pointing right; `v` = (-uy, ux) then points down.
  if (std::fabs(best.uy) > std::fabs(best.ux)) {
    // The extents must be swapped along with the axis: u = (0, 1) with half extents 10 and 3
    // becomes a horizontal u with 3 and 10.
    const double ux = best.uy, uy = -best.ux;  // rotate the frame by 90 degrees
    best.ux = ux;
    best.uy = uy;
    std::swap(best.half_w, best.half_h);
  }
  // Reversing u leaves the centre and extents valid, because a rectangle is symmetric about its
  // centre.
  if (best.ux < 0 || (best.ux == 0 && best.uy < 0)) {
    best.ux = -best.ux;
    best.uy = -best.uy;
  }
  return best;
}

TextBox to_box(const Rect& r) {
  const double vx = -r.uy, vy = r.ux;
  const double ax = r.ux * r.half_w, ay = r.uy * r.half_w;
  const double bx = vx * r.half_h, by = vy * r.half_h;
  TextBox box;
  // With centre (5,5), a horizontal axis and half extents 3 and 1 the corners are (2,4), (8,4),
  // (8,6), (2,6), clockwise from the top left as y grows downwards.
  box.xy = {r.cx - ax - bx, r.cy - ay - by, r.cx + ax - bx, r.cy + ay - by,
            r.cx + ax + bx, r.cy + ay + by, r.cx - ax + bx, r.cy - ay + by};
  return box;
}

// Mean probability of the pixels whose centres lie inside the rectangle (its edges included).
double mean_inside(const std::vector<float>& prob, int width, int height, const Rect& r) {
  const TextBox box = to_box(r);
  double x_lo = box.xy[0], x_hi = box.xy[0], y_lo = box.xy[1], y_hi = box.xy[1];
  for (int i = 1; i < 4; ++i) {
    x_lo = std::min(x_lo, box.xy[2 * i]);
    x_hi = std::max(x_hi, box.xy[2 * i]);
    y_lo = std::min(y_lo, box.xy[2 * i + 1]);
    y_hi = std::max(y_hi, box.xy[2 * i + 1]);
  }
  // Limits the scan to the rectangle's bounding box and to the map, which keeps the index into
  // `prob` in range.
  const int x0 = std::clamp(static_cast<int>(std::floor(x_lo)), 0, width - 1);
  const int x1 = std::clamp(static_cast<int>(std::ceil(x_hi)), 0, width - 1);
  const int y0 = std::clamp(static_cast<int>(std::floor(y_lo)), 0, height - 1);
  const int y1 = std::clamp(static_cast<int>(std::ceil(y_hi)), 0, height - 1);
  const double vx = -r.uy, vy = r.ux;
  constexpr double edge = 0.5;  // a pixel touching the edge counts, as a filled polygon has it
  double sum = 0;
  std::size_t count = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - r.cx, dy = y - r.cy;
      if (std::fabs(dx * r.ux + dy * r.uy) > r.half_w + edge) continue;
      if (std::fabs(dx * vx + dy * vy) > r.half_h + edge) continue;
      // Reads the original probabilities, so pixels added by dilation enter with their own low
      // values.
      sum += prob[static_cast<std::size_t>(y) * width + x];
      ++count;
    }
  }
  return count ? sum / static_cast<double>(count) : 0.0;
}

}  // namespace

double TextBox::width() const { return std::hypot(xy[2] - xy[0], xy[3] - xy[1]); }
double TextBox::height() const { return std::hypot(xy[6] - xy[0], xy[7] - xy[1]); }

TextBox min_area_box(const std::vector<std::array<double, 2>>& points) {
  if (points.empty()) return TextBox{};
  return to_box(fit_rect(convex_hull(points)));
}

std::vector<TextBox> text_boxes_from_map(const std::vector<float>& prob, int width, int height,
                                         const TextBoxOptions& options) {
  std::vector<TextBox> boxes;
  // Guards every later index; a map shorter than width × height yields no boxes.
  if (width <= 0 || height <= 0 || prob.size() < static_cast<std::size_t>(width) * height) return boxes;
  const std::size_t n = static_cast<std::size_t>(width) * height;
  // 0 = background, 1 = text not yet visited, 2 = visited.
  std::vector<std::uint8_t> state(n);
  for (std::size_t i = 0; i < n; ++i) state[i] = prob[i] > options.binary_threshold ? 1 : 0;
  if (options.dilate) {
    // 2 × 2 dilation: a pixel is set when it, its left, upper or upper-left neighbour is.
    for (int y = height - 1; y >= 0; --y) {
      for (int x = width - 1; x >= 0; --x) {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        if (state[i]) continue;
        const bool left = x > 0 && state[i - 1] == 1;
        const bool up = y > 0 && state[i - width] == 1;
        const bool diag = x > 0 && y > 0 && state[i - width - 1] == 1;
        if (left || up || diag) state[i] = 3;  // marked apart so the pass reads the original map
      }
    }
    for (auto& v : state) v = v ? 1 : 0;
  }

  std::vector<std::int32_t> stack;
  std::vector<std::array<int, 2>> rows;  // leftmost and rightmost x of each row of the region
  int candidates = 0;
  // The limit counts regions visited, including those rejected later, so it bounds the work and
  // not just the result size.
  for (std::size_t start = 0; start < n && candidates < options.max_candidates; ++start) {
    if (state[start] != 1) continue;
    ++candidates;
    // Flood the 8-connected region, keeping each row's leftmost and rightmost pixel: the convex
    // hull of the region is the hull of those ends. The start is the region's first pixel in
    // raster order, so no pixel lies above its row.
    const int y_top = static_cast<int>(start / width);
    rows.clear();
    stack.assign(1, static_cast<std::int32_t>(start));
    // Pixels are marked when pushed, not when popped, so none can enter the stack twice.
    state[start] = 2;
    while (!stack.empty()) {
      const std::int32_t at = stack.back();
      stack.pop_back();
      const int x = at % width, y = at / width;
      const std::size_t r = static_cast<std::size_t>(y - y_top);
      // The starting pair {width, -1} is an empty range that any pixel of the row replaces.
      if (r >= rows.size()) rows.resize(r + 1, {width, -1});
      rows[r][0] = std::min(rows[r][0], x);
      rows[r][1] = std::max(rows[r][1], x);
      for (int dy = -1; dy <= 1; ++dy) {
        const int ny = y + dy;
        if (ny < 0 || ny >= height) continue;
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx;
          if (nx < 0 || nx >= width) continue;
          const std::size_t ni = static_cast<std::size_t>(ny) * width + nx;
          if (state[ni] == 1) {
            state[ni] = 2;
            stack.push_back(static_cast<std::int32_t>(ni));
          }
        }
      }
    }
    std::vector<Point> ends;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r][1] < 0) continue;
      const double y = static_cast<double>(y_top + static_cast<int>(r));
      ends.push_back({static_cast<double>(rows[r][0]), y});
      if (rows[r][1] != rows[r][0]) ends.push_back({static_cast<double>(rows[r][1]), y});
    }
    Rect rect = fit_rect(convex_hull(ends));
    // Sides run between pixel centres, so a level region four rows high measures 3 and passes the
    // default minimum, while three rows measure 2 and fail.
    if (2 * std::min(rect.half_w, rect.half_h) < options.min_side) continue;
    const double score = mean_inside(prob, width, height, rect);
    if (score < options.box_threshold) continue;
    const double w = 2 * rect.half_w, h = 2 * rect.half_h;
    // Area times ratio over perimeter, added on every side: 100 × 20 at ratio 1.5 gives 3000 / 240
    // = 12.5 and a box of 125 × 45. A positive min_side has already removed rectangles for which w
    // + h is zero.
    const double grow = w * h * options.unclip_ratio / (2 * (w + h));
    rect.half_w += grow;
    rect.half_h += grow;
    if (2 * std::min(rect.half_w, rect.half_h) < options.min_side + 2) continue;
    // The grown corners are not clamped and can lie outside the map.
    TextBox box = to_box(rect);
    box.score = score;
    boxes.push_back(box);
  }
  return boxes;
}

}  // namespace velmora

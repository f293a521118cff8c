/*
 * Turns the placed characters of a page into runs, groups the runs into rows, and writes the rows
 * out either as plain reading text or as boxed lines. Both outputs go through `page_text_runs` and
 * then `text_rows`, so they agree on the order. Positions stay in page millimetres until
 * `page_text_lines` divides them by the page box.
 */
#include "ofd/ofd_page_text.h"

#include <algorithm>
#include <cmath>

#include "ofd/ofd_text_code.h"

namespace velmora::ofd {

namespace {

// Baselines closer than this share of the smaller em size are one row.
constexpr double ROW_TOLERANCE = 0.5;
// Runs of a row closer than this many ems are one placed line.
constexpr double LINE_GAP_EMS = 1.5;
// Runs closer than this share of the em read as one word (a sign and its figures).
constexpr double WORD_GAP_EMS = 0.25;
// A placed line's box: from the baseline up by this share of the em, down by the rest.
constexpr double ASCENT = 0.88;
constexpr double DESCENT = 0.12;

struct Point {
  double x;
  double y;
};

// Applies the CTM first and the boundary offset second, the same order the drawing uses, so text
// positions match the drawn glyphs.
Point on_page(const TextObject& t, double x, double y) {
  const Ctm& m = t.ctm;
  return {t.boundary.x + m.a * x + m.c * y + m.e, t.boundary.y + m.b * x + m.d * y + m.f};
}

/// The em size on the page: the object's size scaled by the CTM's vertical stretch.
double page_size(const TextObject& t) {
  // The root of the determinant averages the stretch of both axes: 2 across and 8 down gives 4,
  // and a pure rotation gives 1. A degenerate map leaves the object's size unchanged.
  const double scale = std::sqrt(std::abs(t.ctm.a * t.ctm.d - t.ctm.b * t.ctm.c));
  return t.size * (scale > 0.0 ? scale : 1.0);
}

}  // namespace

std::vector<TextRun> page_text_runs(const LoadedPage& page) {
  std::vector<TextRun> runs;
  for (const PageObject& object : page.objects) {
    const auto* t = std::get_if<TextObject>(&object);
    if (!t) continue;
    const double size = page_size(*t);
    for (const TextCode& code : t->codes) {
      TextRun run;
      double last_x = 0.0;
      // Stores the current run without its outer spaces and starts a new one; a run of nothing but
      // spaces is dropped.
      auto flush = [&] {
        const auto first = run.text.find_first_not_of(' ');
        if (first != std::string::npos) {
          run.text = run.text.substr(first, run.text.find_last_not_of(' ') - first + 1);
          runs.push_back(run);
        }
        run = TextRun{};
      };
      for (const PlacedChar& ch : place_chars(code.text, code.x, code.y, code.dx, code.dy, t->size)) {
        if (ch.code < 0x20) continue;
        const Point p = on_page(*t, ch.x, ch.y);
        const double advance = estimated_advance(ch.code, size);
        // At size 4 a new run starts when the baseline moves more than 2 mm from the run's first
        // character, or x steps back more than 1 mm from the previous one. Smaller backward steps,
        // as in tight spacing, stay in the run.
        if (!run.text.empty() && (std::abs(p.y - run.baseline) > size * ROW_TOLERANCE || p.x < last_x - size * 0.25))
          flush();
        if (run.text.empty()) {
          run.left = p.x;
          run.baseline = p.y;
          run.size = size;
        }
        run.text += ch.text;
        // The right edge rests on an estimated character width; the maximum keeps a small backward
        // step from shrinking the run.
        run.right = std::max(run.right, p.x + advance);
        last_x = p.x;
      }
      flush();
    }
  }
  return runs;
}

std::vector<std::vector<TextRun>> text_rows(std::vector<TextRun> runs) {
  // Being stable, the sort keeps drawing order between runs on the same baseline.
  std::stable_sort(runs.begin(), runs.end(), [](const TextRun& a, const TextRun& b) { return a.baseline < b.baseline; });
  std::vector<std::vector<TextRun>> rows;
  double row_baseline = 0.0;
  for (TextRun& run : runs) {
    if (!rows.empty()) {
      const double tolerance = std::min(run.size, rows.back().front().size) * ROW_TOLERANCE;
      // Compared with the row's first run and not the latest, so a series of slightly lower runs
      // cannot drag the row down the page. With sizes 4 and 3 the tolerance is 1.5 mm.
      if (std::abs(run.baseline - row_baseline) <= tolerance) {
        rows.back().push_back(std::move(run));
        continue;
      }
    }
    row_baseline = run.baseline;
    rows.push_back({std::move(run)});
  }
  for (auto& row : rows)
    std::stable_sort(row.begin(), row.end(), [](const TextRun& a, const TextRun& b) { return a.left < b.left; });
  return rows;
}

std::string page_reading_text(const LoadedPage& page) {
  std::string text;
  for (const auto& row : text_rows(page_text_runs(page))) {
    if (!text.empty()) text += '\n';
    for (std::size_t i = 0; i < row.size(); ++i) {
      // At size 4 a gap of more than 1 mm becomes a space; touching or overlapping runs are joined
      // directly.
      if (i && row[i].left - row[i - 1].right > row[i].size * WORD_GAP_EMS) text += ' ';
      text += row[i].text;
    }
  }
  return text;
}

OcrLines page_text_lines(const LoadedPage& page) {
  OcrLines lines;
  const Box& box = page.box;
  // A box without area gives no lines, since the fractions below divide by its sides.
  if (!(box.w > 0.0) || !(box.h > 0.0)) return lines;
  auto add = [&](const std::string& text, double left, double right, double top, double bottom) {
    OcrLine line;
    line.text = text;
    line.confidence = 1.0;
    line.left = std::clamp((left - box.x) / box.w, 0.0, 1.0);
    line.right = std::clamp((right - box.x) / box.w, 0.0, 1.0);
    const double t = std::clamp((top - box.y) / box.h, 0.0, 1.0);
    const double b = std::clamp((bottom - box.y) / box.h, 0.0, 1.0);
    line.center = (t + b) / 2.0;
    line.height = b - t;
    // Text lying wholly outside the page is clamped to zero width or height and dropped here.
    if (line.right > line.left && line.height > 0.0) lines.push_back(std::move(line));
  };
  for (const auto& row : text_rows(page_text_runs(page))) {
    std::string text;
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
    for (const TextRun& run : row) {
      const double run_top = run.baseline - run.size * ASCENT, run_bottom = run.baseline + run.size * DESCENT;
      // At size 4, a gap up to 1 mm joins directly, one up to 6 mm joins with a space, and a wider
      // one ends the line, so distant columns of a row get separate boxes.
      if (!text.empty() && run.left - right <= run.size * LINE_GAP_EMS) {
        if (run.left - right > run.size * WORD_GAP_EMS) text += ' ';
        text += run.text;
        right = std::max(right, run.right);
        top = std::min(top, run_top);
        bottom = std::max(bottom, run_bottom);
        continue;
      }
      if (!text.empty()) add(text, left, right, top, bottom);
      text = run.text;
      left = run.left;
      right = run.right;
      top = run_top;
      bottom = run_bottom;
    }
    // The last line of a row is still pending when its runs end.
    if (!text.empty()) add(text, left, right, top, bottom);
  }
  return lines;
}

}  // namespace velmora::ofd

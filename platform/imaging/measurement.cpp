// Stripe and edge markers: edges found on the profile of a box of the picture.

#include "imaging/library_core.h"

#include <algorithm>
#include <cmath>

using namespace imaging::detail;

namespace {

// One edge of a profile, with its position refined below a pixel.
struct Edge {
  double position = 0.0;  // along the scan, in picture pixels
  double strength = 0.0;  // signed derivative: > 0 dark to bright
};

// Holds the settings and the last result together under one lock, so a find never sees
// half-changed settings. The box starts with no size, and MmeasFindMarker fails until M_BOX_SIZE
// has been set.
struct Marker : Object {
  Marker() : Object(Kind::Marker) {}
  std::mutex lock;
  MInt type = M_STRIPE;
  double originX = 0.0, originY = 0.0, width = 0.0, height = 0.0;
  // M_VERTICAL means the edges stand upright and the scan runs along x; otherwise the scan runs
  // down y.
  MInt orientation = M_VERTICAL;
  // In scan order, for the two edges of a stripe; an edge marker uses only the first.
  MInt polarity1 = M_ANY, polarity2 = M_ANY;
  double threshold = 5.0;
  // Results of the last find.
  bool valid = false;
  // For an edge marker both hold the same edge.
  Edge first, second;
  double across = 0.0;  // the box centre across the scan
};

// Whatever is neither M_ANY nor M_POSITIVE counts as negative, so M_DEFAULT must be turned into
// M_ANY before it is stored, as MmeasSetMarker does.
bool polarityOk(MInt polarity, double strength) {
  return polarity == M_ANY || (polarity == M_POSITIVE ? strength > 0.0 : strength < 0.0);
}

// The edges of a profile: extremes of the central derivative at least threshold strong,
// placed by a parabola through the derivative around each.
std::vector<Edge> edgesOf(const std::vector<double>& profile, double threshold, double start) {
  std::vector<Edge> edges;
  const size_t n = profile.size();
  if (n < 3) return edges;
  std::vector<double> g(n, 0.0);
  // Half the difference of the two neighbours, so a sharp step of 100 grey levels has strength 50.
  // The two end samples keep 0 because they lack a neighbour.
  for (size_t i = 1; i + 1 < n; ++i) g[i] = 0.5 * (profile[i + 1] - profile[i - 1]);
  for (size_t i = 1; i + 1 < n; ++i) {
    const double a = std::fabs(g[i]);
    // Using < on the left and <= on the right makes two equal neighbours yield one edge, the later
    // one. The profile 10, 10, 10, 110, 110, 110 has derivatives 0, 0, 50, 50, 0, 0, and index 3
    // is taken.
    if (a < threshold || a < std::fabs(g[i - 1]) || a <= std::fabs(g[i + 1])) continue;
    // Neighbours signed like this edge, so that an opposite edge beside it pulls nothing.
    const double sign = g[i] > 0.0 ? 1.0 : -1.0;
    const double l = sign * g[i - 1];
    const double r = sign * g[i + 1];
    const double denominator = l - 2.0 * a + r;
    double offset = 0.0;
    // The vertex of the parabola through the three values. In that example l = 50, a = 50, r = 0,
    // so the offset is 0.5 * 50 / -50 = -0.5 and the edge lands at 2.5, midway between the dark
    // and the bright pixel.
    if (denominator < 0.0) offset = std::clamp(0.5 * (l - r) / denominator, -0.5, 0.5);
    edges.push_back({start + static_cast<double>(i) + offset, g[i]});
  }
  return edges;
}

std::shared_ptr<Marker> lookupMarker(Call& call, MId id) {
  return lookup<Marker>(call, id, Kind::Marker, "marker");
}

}  // namespace

// The marker belongs to the given system, or to the application for the default values, and is
// freed with it. On failure markerOut receives 0.
MId MmeasAllocMarker(MId system, MInt markerType, MInt flags, MId* markerOut) {
  const MId id = guarded("MmeasAllocMarker", {system, markerType, flags}, [&](Call& call) -> MInt {
    const MId owner = ownerForSystem(call, system);
    if (owner == 0) return 0;
    if (markerType != M_STRIPE && markerType != M_EDGE) return call.fail(M_INVALID_PARAM, "unknown marker type");
    auto marker = std::make_shared<Marker>();
    marker->type = markerType;
    return registry().add(std::move(marker), owner);
  });
  if (markerOut) *markerOut = id;
  return id;
}

MInt MmeasFree(MId marker) {
  return guarded("MmeasFree", {marker}, [&](Call& call) -> MInt {
    if (!lookupMarker(call, marker)) return 0;
    // A find still running on another thread holds its own pointer, so the marker outlives this
    // until that find ends.
    registry().free(marker);
    return 1;
  });
}

// Each setting arrives as doubles and is checked before anything is stored, so a refused value
// leaves the previous one in force. Orientation and threshold ignore the second value.
MInt MmeasSetMarker(MId marker, MInt type, double first, double second) {
  return guarded("MmeasSetMarker", {marker, type, first, second}, [&](Call& call) -> MInt {
    auto m = lookupMarker(call, marker);
    if (!m) return 0;
    std::lock_guard<std::mutex> guard(m->lock);
    switch (type) {
      case M_BOX_ORIGIN:
        // These limits, with those on the size, keep the rounded box and its far corner well
        // inside the range of int.
        if (!std::isfinite(first) || !std::isfinite(second) || std::fabs(first) > 1e6 || std::fabs(second) > 1e6) {
          return call.fail(M_INVALID_PARAM, "box origin out of range");
        }
        m->originX = first;
        m->originY = second;
        return 1;
      case M_BOX_SIZE:
        if (!std::isfinite(first) || !std::isfinite(second) || first < 1.0 || second < 1.0 || first > 1e5 ||
            second > 1e5) {
          return call.fail(M_INVALID_PARAM, "box size out of range");
        }
        m->width = first;
        m->height = second;
        return 1;
      case M_ORIENTATION:
        if (first != M_VERTICAL && first != M_HORIZONTAL) return call.fail(M_INVALID_PARAM, "unknown orientation");
        m->orientation = static_cast<MInt>(first);
        return 1;
      case M_POLARITY: {
        auto ok = [](double p) { return p == M_POSITIVE || p == M_NEGATIVE || p == M_ANY || p == M_DEFAULT; };
        if (!ok(first) || !ok(second)) return call.fail(M_INVALID_PARAM, "unknown polarity");
        m->polarity1 = first == M_DEFAULT ? M_ANY : static_cast<MInt>(first);
        m->polarity2 = second == M_DEFAULT ? M_ANY : static_cast<MInt>(second);
        return 1;
      }
      case M_EDGE_THRESHOLD:
        // An 8-bit profile has derivatives of at most 0.5 * 255 = 127.5, so a threshold above that
        // is accepted but finds nothing.
        if (!std::isfinite(first) || first <= 0.0 || first > 255.0) return call.fail(M_INVALID_PARAM, "threshold out of range");
        m->threshold = first;
        return 1;
      default: return call.fail(M_INVALID_PARAM, "unknown marker setting");
    }
  });
}

// Returns 1 whenever the search could be made, even if it found nothing; the caller learns that
// from M_VALID_FLAG.
MInt MmeasFindMarker(MId context, MId image, MId marker, MInt mode) {
  return guarded("MmeasFindMarker", {context, image, marker, mode}, [&](Call& call) -> MInt {
    if (context != M_DEFAULT) return call.fail(M_INVALID_ID, "no measurement context " + std::to_string(context));
    auto b = lookupBuffer(call, image);
    auto m = b ? lookupMarker(call, marker) : nullptr;
    if (!m) return 0;
    if (b->bands() != 1) return call.fail(M_INVALID_PARAM, "a one-band image is needed");
    std::unique_lock<std::mutex> guard(m->lock);
    // Cleared before the search, so a find that fails from here on does not leave an older result
    // looking current.
    m->valid = false;
    const bool vertical = m->orientation == M_VERTICAL;
    const cv::Rect wanted(static_cast<int>(std::lround(m->originX)), static_cast<int>(std::lround(m->originY)),
                          static_cast<int>(std::lround(m->width)), static_cast<int>(std::lround(m->height)));
    cv::Mat pixels;
    cv::Rect box;
    {
      // The store is locked only while the box is copied, so the analysis below does not hold up
      // whoever writes the picture.
      StoreLocks locks{b.get()};
      // The box is relative to this buffer, not to its parent, and is cut to the picture: x = 90
      // with width 20 in a picture 100 wide leaves columns 90 to 99.
      box = wanted & cv::Rect(0, 0, b->region.width, b->region.height);
      if (box.area() > 0) pixels = b->view()(box).clone();
    }
    if (pixels.empty()) return call.fail(M_INVALID_PARAM, "the box lies outside the picture");
    // Average across the scan.
    const int length = vertical ? box.width : box.height;
    std::vector<double> profile(static_cast<size_t>(length), 0.0);
    for (int y = 0; y < box.height; ++y) {
      const uint8_t* row = pixels.ptr<uint8_t>(y);
      // A vertical marker adds up each column, a horizontal one each row; averaging along the edge
      // dampens noise without blurring the edge itself.
      for (int x = 0; x < box.width; ++x) profile[static_cast<size_t>(vertical ? x : y)] += row[x];
    }
    const double across = vertical ? box.height : box.width;
    for (double& v : profile) v /= across;
    // Starting at the box's corner puts the positions in picture coordinates and not in box
    // coordinates.
    const std::vector<Edge> edges = edgesOf(profile, m->threshold, vertical ? box.x : box.y);
    // The middle of the pixel centres: rows 10 to 14 give 10 + 4 * 0.5 = 12.
    m->across = vertical ? box.y + (box.height - 1) * 0.5 : box.x + (box.width - 1) * 0.5;
    if (m->type == M_EDGE) {
      const Edge* best = nullptr;
      for (const Edge& e : edges) {
        // Between equally strong edges the first in scan order stays.
        if (polarityOk(m->polarity1, e.strength) && (!best || std::fabs(e.strength) > std::fabs(best->strength))) best = &e;
      }
      if (!best) return 1;
      m->first = m->second = *best;
      m->valid = true;
      return 1;
    }
    // Stripe: the pair (in scan order) whose weaker edge is strongest.
    double bestWeak = -1.0;
    double bestSum = -1.0;
    for (size_t i = 0; i < edges.size(); ++i) {
      for (size_t j = i + 1; j < edges.size(); ++j) {
        const Edge& a = edges[i];
        const Edge& c = edges[j];
        if (!polarityOk(m->polarity1, a.strength) || !polarityOk(m->polarity2, c.strength)) continue;
        // With no polarity asked for, a stripe still needs one rising and one falling edge. Once
        // either polarity is set, the checks above decide alone.
        if (m->polarity1 == M_ANY && m->polarity2 == M_ANY && std::signbit(a.strength) == std::signbit(c.strength)) continue;
        const double weak = std::min(std::fabs(a.strength), std::fabs(c.strength));
        const double sum = std::fabs(a.strength) + std::fabs(c.strength);
        // With strengths 50, -20 and -45, the pair 50/-20 scores 20 and 50/-45 scores 45, so the
        // latter wins; the sum only settles ties. The start values of -1 let the first acceptable
        // pair in.
        if (weak > bestWeak || (weak == bestWeak && sum > bestSum)) {
          bestWeak = weak;
          bestSum = sum;
          m->first = a;
          m->second = c;
          m->valid = true;
        }
      }
    }
    return 1;
  });
}

// M_VALID_FLAG can be asked at any time; the other results need a successful find. Either output
// pointer may be null.
MInt MmeasGetResult(MId marker, MInt type, double* first, double* second) {
  return guarded("MmeasGetResult", {marker, type}, [&](Call& call) -> MInt {
    auto m = lookupMarker(call, marker);
    if (!m) return 0;
    std::lock_guard<std::mutex> guard(m->lock);
    auto put = [&](double a, double b) {
      if (first) *first = a;
      if (second) *second = b;
    };
    if (type == M_VALID_FLAG) {
      put(m->valid ? 1.0 : 0.0, 0.0);
      return 1;
    }
    const bool vertical = m->orientation == M_VERTICAL;
    // Turns a place along the scan into x and y, the other coordinate being the box centre.
    auto point = [&](double along) {
      if (vertical) {
        put(along, m->across);
      } else {
        put(m->across, along);
      }
    };
    // Zeroed ahead of the checks, so a refused request hands back zeros and not whatever the
    // caller's variables held.
    put(0.0, 0.0);
    if (type != M_STRIPE_WIDTH && type != M_POSITION && type != M_POSITION + M_EDGE_FIRST &&
        type != M_POSITION + M_EDGE_SECOND && type != M_EDGE_STRENGTH) {
      return call.fail(M_INVALID_PARAM, "unknown result");
    }
    if (!m->valid) return call.fail(M_INVALID_OPERATION, "the marker was not found");
    switch (type) {
      case M_STRIPE_WIDTH: put(m->second.position - m->first.position, 0.0); break;
      // A stripe is placed at its middle: edges at 20.5 and 30.5 give 25.5, and M_STRIPE_WIDTH
      // gives 10.
      case M_POSITION: point(m->type == M_EDGE ? m->first.position : 0.5 * (m->first.position + m->second.position)); break;
      case M_POSITION + M_EDGE_FIRST: point(m->first.position); break;
      case M_POSITION + M_EDGE_SECOND: point(m->second.position); break;
      case M_EDGE_STRENGTH:
        // The weaker edge counts, the same measure by which the stripe was chosen.
        put(std::min(std::fabs(m->first.strength), std::fabs(m->second.strength)), 0.0);
        break;
    }
    return 1;
  });
}

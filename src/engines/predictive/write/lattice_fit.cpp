#include "src/engines/predictive/write/lattice_fit.hpp"

#include "src/engines/predictive/write/counts_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>

namespace tidewell::predictive {

namespace {

constexpr size_t kProbe = 8192;
// A step is refined by at most this divisor at once (a difference of 5/3 steps: the step is a
// third of the one assumed).
constexpr int kMaxDivisor = 16;
// Integers from the walk stay exact in doubles.
constexpr double kMaxLabel = 0x1p52;
// A step this close to the type's own spacing is the float grid itself, not a lattice: with
// tolerances near the step any difference would pass for a multiple of it.
constexpr double kFinestStep = 32;
// Rounds of the search for the step with an offset: each keeps 0.618 of the interval.
constexpr int kFitRounds = 70;
// Rounds of fitting a step and offset again with the values the last fit missed, and the most
// values a round adds.
constexpr int kRefits = 3;
constexpr size_t kMaxRefitPoints = 4096;
// Candidates taken from each interval of steps or divisors.
constexpr int kNeighbours = 3;

// The interval arithmetic of a type's values: doubles hold every float32 interval's ends exactly,
// and x87's long double those of a double.
template <class T>
using Wide = std::conditional_t<std::is_same_v<T, float>, double, long double>;

// The distance from |v| to the next value of T away from zero.
template <class T>
double spacing_of(double v) {
  const T a = static_cast<T>(std::fabs(v));
  return static_cast<double>(std::nextafter(a, std::numeric_limits<T>::infinity())) - static_cast<double>(a);
}

// A value of the lattice: the float, the reals that round to it, and its integer.
template <class T>
struct Point {
  Wide<T> low, high;
  double label;
};

template <class T>
Point<T> point_of(double v, double label) {
  const T x = static_cast<T>(v);
  using W = Wide<T>;
  const W below = static_cast<W>(std::nextafter(x, -std::numeric_limits<T>::infinity()));
  const W above = static_cast<W>(std::nextafter(x, std::numeric_limits<T>::infinity()));
  return {(static_cast<W>(x) + below) / 2, (static_cast<W>(x) + above) / 2, label};
}

// The distinct values of up to kProbe samples spread over the signal, sorted (-0.0 is 0.0).
template <class T>
std::vector<double> distinct_of(const T* x, size_t n) {
  std::vector<double> v;
  const size_t stride = std::max<size_t>(1, n / kProbe);
  for (size_t i = 0; i < n; i += stride) v.push_back(static_cast<double>(x[i]) + 0.0);
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The walk through the sorted distinct values from the middle one (the least likely to be a
// stray), outwards: each value's integer is its neighbour's plus the rounded quotient of their
// difference by the step; where the quotient is a fraction a / d the step becomes step / d. The
// step is re-estimated from the widest span labelled so far, so that large gaps far out are
// labelled as surely as small ones near the middle.
struct Walk {
  std::vector<double> value, label;
  double step = 0;
};

template <class T>
std::optional<Walk> walk(const std::vector<double>& v) {
  const size_t m = v.size();
  const size_t base = m / 2;
  double step = INFINITY;
  for (size_t i = base >= 32 ? base - 32 : 0; i + 1 < std::min(m, base + 32); ++i) {
    step = std::min(step, v[i + 1] - v[i]);
  }
  const double widest = spacing_of<T>(std::max(std::fabs(v.front()), std::fabs(v.back())));
  if (!std::isfinite(widest) || !(step >= kFinestStep * widest)) return std::nullopt;

  std::vector<double> label(m, NAN);
  label[base] = 0;
  double span = 1;  // the largest |label|, the baseline the step was last taken over
  size_t strays = 0;
  const size_t allowed = m / 64 + 1;

  // Labels v[i] from the labelled v[from]; false for a stray.
  auto label_from = [&](size_t i, size_t from) {
    const double d = v[i] - v[from];
    const double tolerance = spacing_of<T>(v[i]) + spacing_of<T>(v[from]);
    const double uncertainty = 2 * widest / span;  // of the step
    for (int divisor = 1; divisor <= kMaxDivisor; ++divisor) {
      const double fine = step / divisor;
      const double k = std::nearbyint(d / fine);
      const double slack = tolerance + std::fabs(k) * uncertainty / divisor;
      // A gap so far out that the step's uncertainty spans a quarter step tells nothing; a finer
      // step is taken only where chance would rarely fit it.
      if (!(slack < (divisor == 1 ? fine / 4 : fine / 16))) return false;
      if (k == 0 || std::fabs(d - k * fine) > slack) continue;
      if (divisor > 1) {
        if (!(fine >= kFinestStep * widest) || span * divisor >= kMaxLabel) return false;
        step = fine;
        span *= divisor;
        for (double& l : label) l *= divisor;  // NaN stays NaN
      }
      label[i] = label[from] + k;
      if (!(std::fabs(label[i]) < kMaxLabel)) return false;
      if (std::fabs(label[i]) > span) {
        span = std::fabs(label[i]);
        step = (v[i] - v[base]) / label[i];
      }
      return true;
    }
    return false;
  };
  for (const size_t direction : {size_t{1}, ~size_t{0}}) {
    size_t last = base;
    for (size_t i = base + direction; i < m; i += direction) {  // past 0, i wraps to beyond m
      if (label_from(i, last)) {
        last = i;
      } else if (++strays > allowed) {
        return std::nullopt;
      }
    }
  }
  Walk w;
  w.step = step;
  for (size_t i = 0; i < m; ++i) {
    if (std::isnan(label[i])) continue;
    w.value.push_back(v[i]);
    w.label.push_back(label[i]);
  }
  return w;
}

// The largest lower and smallest upper bound of the offset the points allow with step g.
template <class T>
std::pair<Wide<T>, Wide<T>> offset_range(const std::vector<Point<T>>& p, Wide<T> g) {
  Wide<T> low = -INFINITY, high = INFINITY;
  for (const Point<T>& q : p) {
    low = std::max(low, q.low - q.label * g);
    high = std::min(high, q.high - q.label * g);
  }
  return {low, high};
}

// The step (and offset) closest to letting every point's integer land in its interval: the
// overlap of the offsets' bounds is concave in the step, so a golden-section search finds its
// peak, one overlap a round.
template <class T>
std::pair<double, double> fit(const std::vector<Point<T>>& p, double step, double width) {
  using W = Wide<T>;
  const W ratio = (std::sqrt(W{5}) - 1) / 2;
  W a = step * (1 - width), b = step * (1 + width);
  auto overlap = [&](W g) {
    const auto [low, high] = offset_range(p, g);
    return high - low;
  };
  W m1 = b - ratio * (b - a), m2 = a + ratio * (b - a);
  W f1 = overlap(m1), f2 = overlap(m2);
  for (int k = 0; k < kFitRounds; ++k) {
    if (f1 < f2) {
      a = m1, m1 = m2, f1 = f2;
      m2 = a + ratio * (b - a), f2 = overlap(m2);
    } else {
      b = m2, m2 = m1, f2 = f1;
      m1 = b - ratio * (b - a), f1 = overlap(m1);
    }
  }
  const W g = (a + b) / 2;
  const auto [low, high] = offset_range(p, g);
  return {static_cast<double>(g), static_cast<double>((low + high) / 2)};
}

// The decimal of fewest significant digits in [a, b], as the double nearest it; NaN for none.
double shortest_decimal(double a, double b) {
  if (!(a <= b)) return NAN;
  if (a <= 0 && b >= 0) return 0;
  const double top = std::max(std::fabs(a), std::fabs(b));
  if (!std::isfinite(top)) return NAN;
  for (int digits = 1; digits <= 17; ++digits) {
    const int place = static_cast<int>(std::floor(std::log10(top))) - digits + 1;
    if (place < -22 || place > 22) return NAN;  // beyond exact powers of ten
    const double unit = std::pow(10.0, std::abs(place));
    const double k = place < 0 ? std::ceil(a * unit) : std::ceil(a / unit);
    const double c = place < 0 ? k / unit : k * unit;
    if (c >= a && c <= b) return c;
  }
  return NAN;
}

// Up to kNeighbours values of type V (float or double) in [a, b], from a.
template <class V>
void values_in(double a, double b, std::vector<double>& out) {
  V v = static_cast<V>(a);
  if (static_cast<double>(v) < a) v = std::nextafter(v, std::numeric_limits<V>::infinity());
  for (int k = 0; k < kNeighbours && static_cast<double>(v) <= b; ++k) {
    out.push_back(static_cast<double>(v));
    v = std::nextafter(v, std::numeric_limits<V>::infinity());
  }
}

// The steps (or divisors) worth trying in [a, b]: the shortest decimal, the nearest integer, and
// the first float32 and double values.
template <class T>
std::vector<double> factors_in(double a, double b) {
  std::vector<double> out;
  if (!(a > 0) || !(a <= b) || !std::isfinite(b)) return out;
  if (const double d = shortest_decimal(a, b); d > 0) out.push_back(d);
  if (const double i = std::nearbyint((a + b) / 2); i >= a && i <= b && i > 0) out.push_back(i);
  values_in<float>(a, b, out);
  if constexpr (std::is_same_v<T, double>) values_in<double>(a, b, out);
  out.push_back((a + b) / 2);
  return out;
}

}  // namespace

template <class T>
std::vector<Mapping> lattice_candidates(const T* x, size_t n) {
  std::vector<Mapping> out;
  const std::vector<double> v = distinct_of(x, n);
  if (v.size() < 3) return out;
  const auto w = walk<T>(v);
  if (!w) return out;

  // Without an offset: the integers counted from zero, and each bounds the step from both sides.
  const double zero = std::nearbyint(w->value[0] / w->step - w->label[0]);
  Wide<T> low = 0, high = INFINITY;
  std::vector<Point<T>> points;
  for (size_t i = 0; i < w->value.size(); ++i) {
    const Point<T> p = point_of<T>(w->value[i], w->label[i] + zero);
    if (p.label > 0) {
      low = std::max(low, p.low / p.label), high = std::min(high, p.high / p.label);
    } else if (p.label < 0) {
      low = std::max(low, p.high / p.label), high = std::min(high, p.low / p.label);
    } else if (!(p.low <= 0 && p.high >= 0)) {
      low = INFINITY;
    }
    points.push_back(p);
  }
  if (low <= high) {
    for (const double g : factors_in<T>(static_cast<double>(low), static_cast<double>(high))) {
      out.push_back({Representation::ScaledMultiply, 1, g});
    }
    for (const double d : factors_in<T>(static_cast<double>(1 / high), static_cast<double>(1 / low))) {
      out.push_back({Representation::ScaledDivide, 1, d});
    }
  }

  // With an offset: the integers counted from the middle value.
  for (size_t i = 0; i < points.size(); ++i) points[i].label = w->label[i];
  const double widest = spacing_of<T>(std::max(std::fabs(v.front()), std::fabs(v.back())));
  const double span = std::max(std::fabs(w->label.front()), std::fabs(w->label.back()));
  const double width = 4 * widest / (w->step * std::max(span, 1.0));
  auto [step, offset] = fit(points, w->step, width);
  size_t missed = 0;
  for (const Point<T>& p : points) {
    const double v = static_cast<double>((p.low + p.high) / 2);  // the value, within its rounding
    missed += lattice_sample<T>(static_cast<int64_t>(p.label), step, offset) != static_cast<T>(v);
  }
  const bool in_double = missed <= points.size() / 64;
  // Values beyond the probe that the fit misses by a rounding join the points, and it is taken
  // again: a few rounds, each adding the values nearest the edges of their intervals. A round
  // that leaves no step and offset for every point (a stray a rounding away) is undone.
  for (int round = 0; in_double && round < kRefits; ++round) {
    const size_t before = points.size();
    for (size_t i = 0; i < n && points.size() < before + kMaxRefitPoints; ++i) {
      const double label = std::nearbyint((static_cast<double>(x[i]) - offset) / step);
      const double off = static_cast<double>(x[i]) - offset - label * step;
      if (std::fabs(label) < kMaxLabel && std::fabs(off) <= 2 * spacing_of<T>(x[i]) &&
          lattice_sample<T>(static_cast<int64_t>(label), step, offset) != x[i]) {
        points.push_back(point_of<T>(static_cast<double>(x[i]), label));
      }
    }
    if (points.size() == before) break;
    const auto [again, moved] = fit(points, step, width);
    const auto [low, high] = offset_range(points, static_cast<Wide<T>>(again));
    if (!(low <= high)) {
      points.resize(before);
      ++missed;  // values beyond the probe that no offset in double holds with the others
      break;
    }
    step = again, offset = moved;
  }
  const auto [lowest, highest] = offset_range(points, static_cast<Wide<T>>(step));
  const double snapped = shortest_decimal(static_cast<double>(lowest), static_cast<double>(highest));
  out.push_back({Representation::FloatLattice, 1, step, std::isnan(snapped) ? offset : snapped});
  // An offset in double that misses values: the counts and the constants themselves, in the
  // arithmetic of the samples' type (where the lattice passes through zero too, as
  // counts * 0.001 - 2.5 does, the lattice without an offset misses the same values).
  if (missed > 0) {
    if (const auto m = counts_lattice<T>(w->value, w->label, step, offset)) out.push_back(*m);
  }
  return out;
}

template std::vector<Mapping> lattice_candidates(const float*, size_t);
template std::vector<Mapping> lattice_candidates(const double*, size_t);

}  // namespace tidewell::predictive

// The model's two formulas, for every way a run evaluates them (the general path through the
// case's arrays and the one pass over a plain case's rows), so that both round alike. Each
// operation is carried out in double precision on the stored 32-bit values; the compiler must not
// fuse them (wlmod's CMakeLists.txt keeps contraction off).
#pragma once

namespace wlmod::steps {

// sim(t) = ((beta * Precip(t) + sim(t-1)) - dm(group(t))) - Rec(t), rounded when stored.
inline float level(double beta, float Precip, float previous, float dm, float Rec) {
  return static_cast<float>(((beta * Precip + previous) - dm) - Rec);
}

// A row's period term (dm_step + Rec) / beta, kept in double precision: the sum adds it to the
// stored sum before rounding.
inline double period_term(float dm, float Rec, double beta) {
  return (static_cast<double>(dm) + static_cast<double>(Rec)) / beta;
}

}  // namespace wlmod::steps

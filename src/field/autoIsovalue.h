// An isovalue chosen from the particles themselves: a percentile of the field
// at the live particles, each taken without its own term (which is infinite
// there). The field of a dense set is orders of magnitude above any fixed
// isovalue; a low percentile puts the surface just outside the particles.
#ifndef FIELD_AUTOISOVALUE_H
#define FIELD_AUTOISOVALUE_H

#include <optional>
#include <string>

#include "fountain/partSys.h"

// Up to this many live particles, the field is taken at every one of them.
constexpr long long kExactIsovalueParticles = 20000;
// Beyond it, at this many of them, drawn with a fixed seed.
constexpr long long kIsovalueSubset = 2000;
constexpr unsigned kIsovalueSeed = 1;

struct IsovalueChoice {
  float value = 0;
  double percentile = 5;
  long long particles = 0;  // live particles
  long long evaluated = 0;  // those the field was taken at
  long long summed = 0;     // of them, those summed over every record: the rest were bounded
};

// The field of `p` at the position of record `record`, summed over every
// other record as get_value_atv sums (in pool order, rounded to float after
// each term, 0 when the sum is not finite and positive).
float fieldWithoutRecord(const partSys& p, int record);

// How the sums at the particles are taken: only those the bounds of the
// rest leave open (`bounded`), or every one of them (`every`), or whichever
// costs less (`cheaper`: the bounds for large pools). The same value any way.
enum class IsovalueSums : unsigned char { cheaper, bounded, every };

// The `percentile`-th percentile (0 to 100, interpolated between the two
// nearest ranks) of fieldWithoutRecord over the live records of `p`: all of
// them up to kExactIsovalueParticles, otherwise kIsovalueSubset drawn with
// kIsovalueSeed. With no live record, value 0 and nothing evaluated.
IsovalueChoice isovalueAtParticles(const partSys& p, double percentile,
                                   IsovalueSums sums = IsovalueSums::cheaper);

// The line that states the choice: "isovalue V: percentile P of the field
// at N particles" (and how the subset was drawn).
std::string isovalueLine(const IsovalueChoice& choice);

// The line that says `choice`, taken of `source`, gives no isovalue (the
// field is 0 at its particles), or "" when it gives one.
std::string isovalueFailure(const IsovalueChoice& choice, const std::string& source);

// The `percentile`-th percentile of the field at the particles of `p`, its
// line printed with " of SOURCE" after it; unset, with one line on standard
// error naming `source`, where the field there is 0 and gives no isovalue.
std::optional<float> reportedIsovalue(const partSys& p, double percentile,
                                      const std::string& source);

#endif

/*
 * Takes a percentile of the field at a pool's live particles and turns it into an isovalue or a
 * failure line. The live records are listed, thinned by a seeded draw when there are too many, and
 * passed with a copy of the pool's records to a percentile routine that either bounds or sums.
 * reportedIsovalue runs the whole path, printing the choice on standard output or the failure on
 * standard error.
 */
#include "field/autoIsovalue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "base/consoleLines.h"
#include "field/fieldSampler.h"
#include "field/isovalueBounds.h"

namespace {

// Sums times records from which the bounds cost less than every sum: below,
// their fixed costs outweigh the sums they spare (measured on pools of
// 100,000 and 1,000,000 records at 2,000 particles).
constexpr double kBoundedTerms = 5e8;

// Records looked at a piece at a time, on every CPU where the pool is large.
constexpr long long kLivePiece = 1 << 16, kSharedLiveRecords = 1 << 17;

// The live records of `p` in pool order.
std::vector<int> liveRecords(const partSys& p) {
  const long long n = std::max(p.num_part, 0);
  // Rounded up, so a short last piece is still visited: 70,000 records make 2 pieces, the second
  // holding 65,536 to 69,999.
  const long long pieces = (n + kLivePiece - 1) / kLivePiece;
  std::vector<std::vector<int>> live(static_cast<size_t>(pieces));
  forEachOnCrew(Crew{n < kSharedLiveRecords ? 1 : 0}, pieces, 1, [&](long long piece) {
    for (long long i = piece * kLivePiece; i < std::min(n, (piece + 1) * kLivePiece); i++)
      if (p.Plist[i]->dead == 0) live[piece].push_back(static_cast<int>(i));
  });
  // Each piece filled a list of its own, so no lock was needed; joining the lists in piece order
  // restores pool order however the threads ran.
  std::vector<int> all;
  for (const std::vector<int>& some : live) all.insert(all.end(), some.begin(), some.end());
  return all;
}

// `count` of `records`, drawn without repeats by a partial shuffle driven by
// a 64-bit xorshift generator, so that the same seed draws the same subset on
// every machine.
std::vector<int> seededSubset(std::vector<int> records, long long count, unsigned seed) {
  // A xorshift state of 0 would stay 0 for good. The seed reaches only the low 32 bits, so the
  // high half of the constant keeps the state nonzero.
  uint64_t state = 0x9e3779b97f4a7c15ull ^ seed;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  const size_t n = records.size();
  // Each step draws from the records not yet taken, i to n - 1, so none comes twice. `count` must
  // not exceed the number of records, or n - i would reach 0 and the remainder would divide by it.
  for (size_t i = 0; i < static_cast<size_t>(count); i++) {
    const size_t j = i + static_cast<size_t>(next() % (n - i));
    std::swap(records[i], records[j]);
  }
  records.resize(static_cast<size_t>(count));
  return records;
}

}  // namespace

float fieldWithoutRecord(const partSys& p, int record) {
  const float* at = p.Plist[record]->pos;
  float q = 0;
  for (int i = 0; i < p.num_part; i++) {
    if (i == record) continue;
    const Particle* P = p.Plist[i];
    const float dx = at[0] - P->pos[0];
    const float dy = at[1] - P->pos[1];
    const float dz = at[2] - P->pos[2];
    const double s = P->strength;
    // Another record at the same position makes this term infinite when its strength is not 0; the
    // test after the loop then turns the sum into 0.
    const double t = (s * s) / ((static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) +
                                static_cast<double>(dz) * dz);
    q = static_cast<float>(q + t);
  }
  // A NaN sum fails the first comparison and an infinite one the second, so both return 0.
  if (0 < q && static_cast<double>(q) < 3.4028235e38) return q;
  return 0;
}

IsovalueChoice isovalueAtParticles(const partSys& p, double percentile, IsovalueSums sums) {
  IsovalueChoice choice;
  choice.percentile = percentile;
  std::vector<int> at = liveRecords(p);
  choice.particles = static_cast<long long>(at.size());
  if (at.empty()) return choice;
  if (choice.particles > kExactIsovalueParticles)
    at = seededSubset(std::move(at), kIsovalueSubset, kIsovalueSeed);
  choice.evaluated = static_cast<long long>(at.size());
  const FieldRecords records = copyRecords(p);
  // The cost of summing everything: 2,000 positions against 250,000 records make 5e8 terms, just
  // enough to choose the bounds.
  const double terms = static_cast<double>(at.size()) * records.n;
  if (sums == IsovalueSums::cheaper)
    sums = terms >= kBoundedTerms ? IsovalueSums::bounded : IsovalueSums::every;
  const FieldPercentile taken = sums == IsovalueSums::bounded
                                    ? fieldPercentile(records, at, percentile)
                                    : summedFieldPercentile(records, at, percentile);
  choice.value = taken.value;
  choice.summed = taken.summed;
  return choice;
}

std::string isovalueLine(const IsovalueChoice& c) {
  char line[256];
  const int written =
      snprintf(line, sizeof line, "isovalue %.9g: percentile %g of the field at %lld particles",
               static_cast<double>(c.value), c.percentile, c.particles);
  // The longest numbers still leave this line well short of 256 characters, so `written` is the
  // length really stored; a failed snprintf returns a negative number and gives empty text.
  std::string text(line, static_cast<size_t>(std::max(0, written)));
  if (c.evaluated < c.particles) {
    snprintf(line, sizeof line, " (taken at %lld of them, drawn with seed %u)", c.evaluated,
             kIsovalueSeed);
    text += line;
  }
  return text;
}

std::string isovalueFailure(const IsovalueChoice& choice, const std::string& source) {
  // An empty pool ends here too: its value stays 0, and the message then names 0 particles.
  if (choice.value > 0) return "";
  return source + ": the field at " + std::to_string(choice.particles) +
         " particles is 0: no isovalue to take from it";
}

std::optional<float> reportedIsovalue(const partSys& p, double percentile,
                                      const std::string& source) {
  const IsovalueChoice choice = isovalueAtParticles(p, percentile);
  const std::string failure = isovalueFailure(choice, source);
  if (!failure.empty()) {
    printError(failure);
    return std::nullopt;
  }
  printf("%s of %s\n", isovalueLine(choice).c_str(), source.c_str());
  return choice.value;
}

// The erasure code over a group's lines, with ISA-L doing the field
// arithmetic: encode with the lower rows of a (k + p) x k Cauchy matrix whose
// upper rows are the identity, rebuild by inverting the rows of k present
// members. Every k x k choice of rows of such a matrix is invertible, so any
// k present lines of a codeword give the whole codeword.
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <map>

#include "zorbel/recover.hpp"

namespace zorbel::recover {

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cauchy(int k, int p) {
  Bytes a(static_cast<size_t>((k + p) * k));
  gf_gen_cauchy1_matrix(a.data(), k + p, k);
  return a;
}

// Applies `rows` (nrows x k coefficients) to the k sources, len bytes each.
void apply(Bytes rows, int k, int nrows, int len, std::vector<uint8_t*>& sources, std::vector<uint8_t*>& out) {
  Bytes tables(static_cast<size_t>(32 * k * nrows));
  ec_init_tables(k, nrows, rows.data(), tables.data());
  ec_encode_data(len, k, nrows, tables.data(), sources.data(), out.data());
}

// Member m's lines in codeword order: slot j holds its line (j + shift) mod L.
Bytes codeword_order(const std::vector<Line>& lines, int shift) {
  const size_t n = lines.size();
  Bytes out(n * kLineBytes);
  for (size_t j = 0; j < n; ++j) {
    const Line& l = lines[(j + static_cast<size_t>(shift)) % n];
    std::copy(l.begin(), l.end(), out.begin() + static_cast<std::ptrdiff_t>(j * kLineBytes));
  }
  return out;
}

bool same_length(const std::vector<Member>& members) {
  for (const Member& m : members)
    if (m.lines.size() != members[0].lines.size() || m.present.size() != m.lines.size()) return false;
  return true;
}

}  // namespace

bool code_fits(int k, int p) { return k >= 1 && p >= 1 && k <= kMaxMembers - p; }

int line_shift(int member, int members, int lines) {
  if (members < 1 || lines < 1 || member < 0 || member >= members) return 0;
  return static_cast<int>(static_cast<long>(member) * lines / members);
}

std::vector<std::vector<Line>> encode_group(const std::vector<std::vector<Line>>& data, int parity) {
  const int k = static_cast<int>(data.size());
  if (!code_fits(k, parity)) return {};
  const size_t nlines = data[0].size();
  for (const auto& d : data)
    if (d.size() != nlines) return {};
  const int n = k + parity;
  const int L = static_cast<int>(nlines);
  std::vector<std::vector<Line>> out(static_cast<size_t>(parity), std::vector<Line>(nlines));
  if (nlines == 0) return out;

  std::vector<Bytes> src;
  for (int m = 0; m < k; ++m) src.push_back(codeword_order(data[static_cast<size_t>(m)], line_shift(m, n, L)));
  std::vector<Bytes> par(static_cast<size_t>(parity), Bytes(nlines * kLineBytes));
  std::vector<uint8_t*> sp, pp;
  for (Bytes& b : src) sp.push_back(b.data());
  for (Bytes& b : par) pp.push_back(b.data());
  const Bytes a = cauchy(k, parity);
  const Bytes lower(a.begin() + static_cast<std::ptrdiff_t>(k * k), a.end());
  apply(lower, k, parity, L * kLineBytes, sp, pp);

  // Back from codeword order to printed order.
  for (int r = 0; r < parity; ++r) {
    const size_t shift = static_cast<size_t>(line_shift(k + r, n, L));
    for (size_t j = 0; j < nlines; ++j) {
      Line& l = out[static_cast<size_t>(r)][(j + shift) % nlines];
      std::copy_n(par[static_cast<size_t>(r)].begin() + static_cast<std::ptrdiff_t>(j * kLineBytes), kLineBytes, l.begin());
    }
  }
  return out;
}

Rebuilt rebuild_group(std::vector<Member>& members, int k) {
  Rebuilt res;
  const int n = static_cast<int>(members.size());
  if (!code_fits(k, n - k) || !same_length(members)) return res;
  const int L = static_cast<int>(members[0].lines.size());
  std::vector<int> shift(static_cast<size_t>(n));
  for (int m = 0; m < n; ++m) shift[static_cast<size_t>(m)] = line_shift(m, n, L);
  auto line_of = [&](int m, int j) { return static_cast<size_t>((j + shift[static_cast<size_t>(m)]) % L); };

  // Codewords that lack data lines, grouped by the members they read from
  // and the members they fill in: one matrix inversion per pattern.
  std::map<std::pair<std::vector<int>, std::vector<int>>, std::vector<int>> patterns;
  for (int j = 0; j < L; ++j) {
    std::vector<int> have, lost;
    for (int m = 0; m < n; ++m) {
      const bool there = members[static_cast<size_t>(m)].present[line_of(m, j)] != 0;
      if (there && static_cast<int>(have.size()) < k) have.push_back(m);
      if (!there && m < k) lost.push_back(m);
    }
    if (lost.empty()) continue;
    if (static_cast<int>(have.size()) < k) {
      int present = 0;
      for (int m = 0; m < n; ++m) present += members[static_cast<size_t>(m)].present[line_of(m, j)] != 0;
      res.short_by = std::max(res.short_by, k - present);
      continue;
    }
    patterns[{have, lost}].push_back(j);
  }

  const Bytes a = cauchy(k, n - k);
  for (const auto& [key, codewords] : patterns) {
    const auto& [have, lost] = key;
    Bytes b(static_cast<size_t>(k * k)), inv(static_cast<size_t>(k * k));
    for (int r = 0; r < k; ++r)
      std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(have[static_cast<size_t>(r)] * k), k,
                  b.begin() + static_cast<std::ptrdiff_t>(r * k));
    if (gf_invert_matrix(b.data(), inv.data(), k) != 0) continue;  // cannot happen for a Cauchy matrix
    // Lost data member m is row m of the inverse applied to the chosen sources.
    Bytes rows;
    for (int m : lost) rows.insert(rows.end(), inv.begin() + static_cast<std::ptrdiff_t>(m * k), inv.begin() + static_cast<std::ptrdiff_t>((m + 1) * k));
    const size_t len = codewords.size() * kLineBytes;
    std::vector<Bytes> src(static_cast<size_t>(k), Bytes(len)), out(lost.size(), Bytes(len));
    for (int r = 0; r < k; ++r) {
      const Member& mem = members[static_cast<size_t>(have[static_cast<size_t>(r)])];
      for (size_t c = 0; c < codewords.size(); ++c) {
        const Line& l = mem.lines[line_of(have[static_cast<size_t>(r)], codewords[c])];
        std::copy(l.begin(), l.end(), src[static_cast<size_t>(r)].begin() + static_cast<std::ptrdiff_t>(c * kLineBytes));
      }
    }
    std::vector<uint8_t*> sp, op;
    for (Bytes& s : src) sp.push_back(s.data());
    for (Bytes& o : out) op.push_back(o.data());
    apply(rows, k, static_cast<int>(lost.size()), static_cast<int>(len), sp, op);
    for (size_t i = 0; i < lost.size(); ++i) {
      Member& mem = members[static_cast<size_t>(lost[i])];
      for (size_t c = 0; c < codewords.size(); ++c) {
        const size_t at = line_of(lost[i], codewords[c]);
        std::copy_n(out[i].begin() + static_cast<std::ptrdiff_t>(c * kLineBytes), kLineBytes, mem.lines[at].begin());
        mem.present[at] = 1;
        ++res.lines;
      }
    }
  }
  res.complete = true;
  for (int m = 0; m < k; ++m)
    for (uint8_t there : members[static_cast<size_t>(m)].present) res.complete = res.complete && there != 0;
  return res;
}

}  // namespace zorbel::recover

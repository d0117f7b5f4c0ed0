// The erasure code over a group's lines, with ISA-L doing the field
// arithmetic: encode with the lower rows of a (k + p) x k Cauchy matrix whose
// upper rows are the identity, rebuild by inverting the rows of k present
// members. Every k x k choice of rows of such a matrix is invertible, so any
// k present lines of a codeword give the whole codeword. Where a codeword has
// more than k lines read, the others check it: a line that passed its own
// check with the wrong bytes (a trial correction that hit another line's
// check value) is outvoted and replaced.
#include <isa-l/erasure_code.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>

#include "work.hpp"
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

// The inverse of the matrix rows of the k members in `basis`: row m of it
// applied to their lines gives data member m.
bool basis_inverse(const Bytes& a, int k, const std::vector<int>& basis, Bytes* inv) {
  Bytes b(static_cast<size_t>(k * k));
  inv->assign(static_cast<size_t>(k * k), 0);
  for (int r = 0; r < k; ++r)
    std::copy_n(a.begin() + static_cast<std::ptrdiff_t>(basis[static_cast<size_t>(r)] * k), k,
                b.begin() + static_cast<std::ptrdiff_t>(r * k));
  return gf_invert_matrix(b.data(), inv->data(), k) == 0;  // always, for a Cauchy matrix
}

// Field operations a correcting search may spend on one group (about k^3 a
// trial): enough for every codeword of a damaged group. The work of the
// trials is also taken from the rebuild's allowance (Work).
inline constexpr long kSearchBudget = 1L << 24;

// One outvote trial: the inversion, the n x k rows of the codeword, and the
// rows applied to the lines.
long trial_ops(int k, int n) { return kStepOps + inverse_ops(k) + products_ops(n, k) + apply_ops(k, n, 1); }

// One codeword of a group, and what was read of it.
struct Codeword {
  const Bytes& a;                 // the (k + p) x k Cauchy matrix
  int k = 0, n = 0;
  std::vector<int> read;          // members whose line was read, in member order
  std::vector<const Line*> line;  // per member: its line as read (for those in `read`)
};

// The whole codeword from the lines of k members `basis`: row m of the
// matrix times the inverse of the basis rows, applied to the basis lines.
bool codeword_from(const Codeword& cw, const std::vector<int>& basis, std::vector<Line>* out) {
  const int k = cw.k, n = cw.n;
  Bytes inv;
  if (!basis_inverse(cw.a, k, basis, &inv)) return false;
  Bytes rows(static_cast<size_t>(n * k), 0);
  for (int m = 0; m < n; ++m)
    for (int c = 0; c < k; ++c) {
      uint8_t v = 0;
      for (int j = 0; j < k; ++j) v ^= gf_mul(cw.a[static_cast<size_t>(m * k + j)], inv[static_cast<size_t>(j * k + c)]);
      rows[static_cast<size_t>(m * k + c)] = v;
    }
  std::vector<Line> src(static_cast<size_t>(k));
  std::vector<uint8_t*> sp, op;
  for (int r = 0; r < k; ++r) {
    src[static_cast<size_t>(r)] = *cw.line[static_cast<size_t>(basis[static_cast<size_t>(r)])];
    sp.push_back(src[static_cast<size_t>(r)].data());
  }
  out->assign(static_cast<size_t>(n), Line{});
  for (Line& l : *out) op.push_back(l.data());
  apply(rows, k, n, kLineBytes, sp, op);
  return true;
}

// The codeword that the most lines read agree with, among those left when up
// to (read - k) / 2 of them are set aside. Two codewords share at most k - 1
// lines, so one that agrees with more than (read + k - 1) / 2 of the lines
// read is the only such codeword; any other answer is refused.
bool outvoted(const Codeword& cw, long* budget, Work& work, std::vector<Line>* out) {
  const int r = static_cast<int>(cw.read.size());
  const int most = (r - cw.k) / 2;
  const long cost = static_cast<long>(cw.k) * cw.k * cw.k + static_cast<long>(cw.n) * cw.k * cw.k;
  std::vector<int> aside;
  auto pick = [&]() {
    std::vector<int> basis;
    for (int m : cw.read)
      if (std::find(aside.begin(), aside.end(), m) == aside.end() && static_cast<int>(basis.size()) < cw.k)
        basis.push_back(m);
    if (*budget < cost || !spend(work, trial_ops(cw.k, cw.n))) return false;
    *budget -= cost;
    if (!codeword_from(cw, basis, out)) return false;
    int agree = 0;
    for (int m : cw.read) agree += (*out)[static_cast<size_t>(m)] == *cw.line[static_cast<size_t>(m)];
    return 2 * agree > r + cw.k - 1;
  };
  // Set aside one line, then two, ... in every way, while the budgets last.
  std::function<bool(int, int)> choose = [&](int from, int left) -> bool {
    if (left == 0) return pick();
    for (int i = from; i < r; ++i) {
      aside.push_back(cw.read[static_cast<size_t>(i)]);
      const bool ok = choose(i + 1, left - 1);
      aside.pop_back();
      if (ok || *budget < cost || work.cut) return ok;
    }
    return false;
  };
  for (int e = 1; e <= most; ++e)
    if (choose(0, e)) return true;
  return false;
}

// Checks every codeword that had more than k lines read, its data lines now
// all there, against the lines read (`as_read`: the members before the
// rebuild filled in or replaced any); one that disagrees is replaced by the
// codeword its lines read outvote for, when there is one.
void correct_codewords(std::vector<Member>& members, const std::vector<Member>& as_read, int k, const Bytes& a,
                      const std::vector<int>& shift, Work& work) {
  const int n = static_cast<int>(members.size()), p = n - k;
  const int L = static_cast<int>(members[0].lines.size());
  auto line_of = [&](int m, int j) { return static_cast<size_t>((j + shift[static_cast<size_t>(m)]) % L); };
  std::vector<int> js;
  for (int j = 0; j < L; ++j) {
    int read = 0;
    bool full = true;
    for (int m = 0; m < n; ++m) read += as_read[static_cast<size_t>(m)].present[line_of(m, j)] != 0;
    for (int m = 0; m < k; ++m) full = full && members[static_cast<size_t>(m)].present[line_of(m, j)] != 0;
    if (full && read > k) js.push_back(j);
  }
  if (js.empty()) return;
  // The recovery lines the data lines give, every such codeword at once; and
  // each codeword compared with the lines read.
  const size_t len = js.size() * kLineBytes;
  if (!spend(work, apply_ops(k, p, static_cast<long>(js.size())) + lines_ops(static_cast<long>(js.size()) * n))) return;
  std::vector<Bytes> src(static_cast<size_t>(k), Bytes(len)), par(static_cast<size_t>(p), Bytes(len));
  std::vector<uint8_t*> sp, pp;
  for (int m = 0; m < k; ++m) {
    for (size_t c = 0; c < js.size(); ++c) {
      const Line& l = members[static_cast<size_t>(m)].lines[line_of(m, js[c])];
      std::copy(l.begin(), l.end(), src[static_cast<size_t>(m)].begin() + static_cast<std::ptrdiff_t>(c * kLineBytes));
    }
    sp.push_back(src[static_cast<size_t>(m)].data());
  }
  for (Bytes& b : par) pp.push_back(b.data());
  apply(Bytes(a.begin() + static_cast<std::ptrdiff_t>(k * k), a.end()), k, p, static_cast<int>(len), sp, pp);

  long budget = kSearchBudget;
  for (size_t c = 0; c < js.size(); ++c) {
    const int j = js[c];
    bool agrees = true;
    for (int m = 0; m < n; ++m) {
      const Member& got = as_read[static_cast<size_t>(m)];
      if (!got.present[line_of(m, j)]) continue;
      const Line& l = got.lines[line_of(m, j)];
      const uint8_t* now = m < k ? members[static_cast<size_t>(m)].lines[line_of(m, j)].data()
                                 : par[static_cast<size_t>(m - k)].data() + c * kLineBytes;
      agrees = agrees && std::equal(l.begin(), l.end(), now);
    }
    if (agrees) continue;
    // The lines read, doubtful ones last: a basis takes them last.
    Codeword cw{a, k, n, {}, std::vector<const Line*>(static_cast<size_t>(n), nullptr)};
    for (uint8_t want : {uint8_t{1}, uint8_t{2}})
      for (int m = 0; m < n; ++m) {
        const uint8_t v = as_read[static_cast<size_t>(m)].present[line_of(m, j)];
        if (v == 0 || (want == 1) != (v == 1)) continue;
        cw.read.push_back(m);
        cw.line[static_cast<size_t>(m)] = &as_read[static_cast<size_t>(m)].lines[line_of(m, j)];
      }
    std::vector<Line> fixed;
    if (!outvoted(cw, &budget, work, &fixed)) {
      if (work.cut) return;
      continue;
    }
    for (int m = 0; m < k; ++m) members[static_cast<size_t>(m)].lines[line_of(m, j)] = fixed[static_cast<size_t>(m)];
  }
}

}  // namespace

bool code_fits(int k, int p) { return k >= 1 && p >= 1 && k <= kMaxMembers - p; }

bool spend(Work& work, long ops) {
  if (work.cut || ops > work.left) {
    work.cut = true;
    return false;
  }
  work.left -= ops;
  work.spent += ops;
  return true;
}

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
  Work work{std::numeric_limits<long>::max()};
  return rebuild_group(members, k, work);
}

Rebuilt rebuild_group(std::vector<Member>& members, int k, Work& work) {
  Rebuilt res;
  const int n = static_cast<int>(members.size());
  if (!code_fits(k, n - k) || !same_length(members)) return res;
  const int L = static_cast<int>(members[0].lines.size());
  // The copy of the members as read, and the look at every line of them.
  if (!spend(work, kCallOps + lines_ops(static_cast<long>(n) * L, 2))) {
    res.cut = true;
    return res;
  }
  std::vector<int> shift(static_cast<size_t>(n));
  for (int m = 0; m < n; ++m) shift[static_cast<size_t>(m)] = line_shift(m, n, L);
  auto line_of = [&](int m, int j) { return static_cast<size_t>((j + shift[static_cast<size_t>(m)]) % L); };
  const std::vector<Member> as_read = members;

  // Codewords that lack data lines, grouped by the members they read from
  // and the members they fill in: one matrix inversion per pattern.
  std::map<std::pair<std::vector<int>, std::vector<int>>, std::vector<int>> patterns;
  for (int j = 0; j < L; ++j) {
    std::vector<int> have, doubtful, lost;
    for (int m = 0; m < n; ++m) {
      const uint8_t v = members[static_cast<size_t>(m)].present[line_of(m, j)];
      if (v == 1) have.push_back(m);
      else if (v != 0) doubtful.push_back(m);
    }
    // Doubtful lines are rebuilt where the others are enough, else taken as read.
    const bool spare = static_cast<int>(have.size()) >= k;
    if (!spare) have.insert(have.end(), doubtful.begin(), doubtful.end());
    for (int m = 0; m < k; ++m) {
      const uint8_t v = members[static_cast<size_t>(m)].present[line_of(m, j)];
      if (v == 0 || (spare && v != 1)) lost.push_back(m);
    }
    if (lost.empty()) continue;
    if (static_cast<int>(have.size()) < k) {
      res.short_by = std::max(res.short_by, k - static_cast<int>(have.size()));
      continue;
    }
    have.resize(static_cast<size_t>(k));
    patterns[{have, lost}].push_back(j);
  }

  // The patterns' work all at once: a group the allowance does not cover is
  // left as it was.
  long ops = kStepOps + static_cast<long>(n) * k;  // the Cauchy matrix
  for (const auto& [key, codewords] : patterns)
    ops += inverse_ops(k) + apply_ops(k, static_cast<int>(key.second.size()), static_cast<long>(codewords.size()));
  if (!spend(work, ops)) {
    res.cut = true;
    return res;
  }
  const Bytes a = cauchy(k, n - k);
  for (const auto& [key, codewords] : patterns) {
    const auto& [have, lost] = key;
    Bytes inv;
    if (!basis_inverse(a, k, have, &inv)) continue;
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
      }
    }
  }
  correct_codewords(members, as_read, k, a, shift, work);
  res.cut = work.cut;
  res.complete = true;
  for (int m = 0; m < k; ++m) {
    const Member& now = members[static_cast<size_t>(m)];
    const Member& was = as_read[static_cast<size_t>(m)];
    for (size_t i = 0; i < now.present.size(); ++i) {
      res.complete = res.complete && now.present[i] != 0;
      // Lines filled in, and lines read that the code replaced.
      res.lines += now.present[i] != 0 && (was.present[i] == 0 || now.lines[i] != was.lines[i]);
    }
  }
  return res;
}

}  // namespace zorbel::recover

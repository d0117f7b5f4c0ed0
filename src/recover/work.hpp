// What the rebuild's steps cost in Work operations (zorbel/recover.hpp), each
// about a nanosecond: set from the time the steps took in the rebuilds of
// damaged files (bench/robustness files: 0.9 to 1.9 ns an operation) and of
// sets of records made to hold the run (tests/scripts/hostile_records.sh:
// 0.5 to 0.9 ns), so that no kind of step is worth much more than it costs.
#pragma once

#include "zorbel/recover.hpp"

namespace zorbel::recover {

inline constexpr long kCallOps = 2000;  // the allocations of a call over a group
inline constexpr long kStepOps = 300;   // of one step within it
inline constexpr long kLineOps = 4;     // a line copied, compared or looked at

// `lines` lines, each looked at `passes` times.
inline long lines_ops(long lines, int passes = 1) { return lines * passes * kLineOps; }
// ISA-L's tables for a rows x k matrix: 32 bytes a coefficient, each from
// a handful of scalar products.
inline long tables_ops(int k, int rows) { return 48L * k * rows; }
// A k x k inversion, and a row of products in scalar arithmetic: about two
// nanoseconds a product.
inline long inverse_ops(int k) { return 2L * k * k * k; }
inline long products_ops(int rows, int k) { return 2L * rows * k * k; }
// A rows x k matrix applied to `lines` lines of k sources: the tables, the
// lines gathered and spread out, and the products, 16 bytes a step.
inline long apply_ops(int k, int rows, long lines) {
  return kStepOps + tables_ops(k, rows) + lines_ops(lines * (k + rows)) + lines * kLineBytes * k * rows / 16;
}

// A data block's lines checked: its bytes through the block check and the
// payload check, a byte at a time.
inline long check_ops(long lines) { return kStepOps + lines * kLineBytes * 4; }

}  // namespace zorbel::recover

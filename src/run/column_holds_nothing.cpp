/*
 * Recognizer that ends a column search after one call, as ynext then equals picturey.
 */
#include "run/column_holds_nothing.hpp"

#include "zorbel/codes.hpp"

namespace zorbel {

int column_holds_nothing(Run& run, int* /*xoff*/, int* yoff, int* dxerg, int* dyerg) {
  *dxerg = 0;
  *dyerg = 0;
  *yoff = run.store.picturey;
  return kNothingHere;
}

}  // namespace zorbel

// hostile_records: directories of line records made to hold the rebuild
// (tests/support/hostile.hpp), for measuring what a run of zorbel spends on
// them (tests/scripts/hostile_records.sh).
//
//   hostile_records groups DIR [SETS [PER_PAGE]]  SETS sets (default 1) of one recovery block
//                                                 read whole that claims 65535 groups; PER_PAGE
//                                                 blocks a page in its code line (default 0)
//   hostile_records search DIR RECORDS [SETS [PER_BLOCK]]
//                                                 SETS sets of RECORDS records each, in groups
//                                                 whose lines were all read and never agree;
//                                                 PER_BLOCK payload bytes a block (default 88)
//   hostile_records tries DIR GROUPS              GROUPS groups without a line to spare
//   hostile_records infos DIR INFOS               one `search` set of 48 records named by
//                                                 INFOS info files
//
// Every set has its info file, as the store step writes it.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/hostile.hpp"

namespace zs = zorbel::support;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: hostile_records groups DIR [SETS [PER_PAGE]]\n"
               "       hostile_records search DIR RECORDS [SETS [PER_BLOCK]]\n"
               "       hostile_records tries DIR GROUPS\n"
               "       hostile_records infos DIR INFOS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string what = argv[1], dir = argv[2];
  const auto arg = [&](int i, int dflt) { return argc > i ? std::atoi(argv[i]) : dflt; };
  if (mkdir(dir.c_str(), 0755) != 0) {
    std::fprintf(stderr, "hostile_records: cannot make %s\n", dir.c_str());
    return 1;
  }
  bool ok = true;
  if (what == "groups") {
    for (int i = 0; i < arg(3, 1); ++i) ok = ok && zs::write_set(zs::many_groups("G" + std::to_string(i), arg(4, 0)), dir);
  } else if (what == "search" && argc > 3) {
    for (int i = 0; i < arg(4, 1); ++i)
      ok = ok && zs::write_set(zs::outvote_search("S" + std::to_string(i), arg(3, 0), static_cast<uint32_t>(i + 2),
                                                  arg(5, zs::kHostilePerBlock)),
                               dir);
  } else if (what == "tries" && argc > 3) {
    ok = zs::write_set(zs::no_spare("T", arg(3, 0)), dir);
  } else if (what == "infos" && argc > 3) {
    const zs::HostileSet s = zs::outvote_search("I", 48);
    for (int i = 0; i < arg(3, 0); ++i) ok = ok && zs::write_set(s, dir, "I" + std::to_string(i) + ".inf");
  } else {
    return usage();
  }
  if (!ok) {
    std::fprintf(stderr, "hostile_records: cannot write the records under %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

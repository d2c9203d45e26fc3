#include <malloc.h>

#include "cli.hpp"

int main(int argc, char** argv) {
  // Large request bodies (replays) get pages of their own, given back to the system as each
  // ends: with glibc's sliding threshold a flood of uploads left gigabytes in the heap.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return ak::server::run_cli(argc, argv);
}

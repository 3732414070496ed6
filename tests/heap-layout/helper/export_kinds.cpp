// The other process of the kinds test: builds every kind a compact region
// holds (../kinds.h), copies each into a region of its own with small
// blocks, and writes the images to the file named by its argument: the
// address of quon-prim's I# descriptor here, the number of images, then
// per image its kind's name, its root and its blocks, each block's size
// before its bytes.
#include <cstdio>
#include <fstream>

#include "../kinds.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  rt_regs *R = rt_self();
  std::ofstream out(argv[1], std::ios::binary);
  auto word = [&](rt_word w) { out.write(reinterpret_cast<const char *>(&w), sizeof w); };
  auto bytes = [&](const void *p, size_t n) {
    word(n);
    out.write(static_cast<const char *>(p), static_cast<std::streamsize>(n));
  };
  std::vector<kinds::Kind> held;
  for (const kinds::Kind &k : kinds::table())
    if (!k.region) held.push_back(k);
  word(RT_DESC(*kinds::prim_con("Quon.Types", "I#")));
  word(held.size());
  for (const kinds::Kind &k : held) {
    rt_word also = 0;
    rt_word c = rt_compactNew(R, 1024, 0, 0, 0, 0);
    rt_word root = rt_compactAdd(R, c, k.build(R, &also), 0, 0, 0);
    bytes(k.name, strlen(k.name));
    word(root);
    size_t n = 0;
    for (rt_word b = rt_compactGetFirstBlock(R, c, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, c, b, 0, 0, 0)) n++;
    word(n);
    for (rt_word b = rt_compactGetFirstBlock(R, c, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, c, b, 0, 0, 0))
      bytes(reinterpret_cast<const void *>(b), R->ret[1]);
  }
  out.close();
  return out ? 0 : 1;
}

// Compact regions: the loaded object files a region's library record
// names, by address and by identity (its build id, or a hash of its
// read-only segments), so that an import can move descriptor words from
// the exporting process's load addresses to this one's.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "compact.h"

namespace rt::compact {

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2);
  return h * 0xbf58476d1ce4e5b9;
}

// An object file's identity: its build id note, or else a hash of its
// read-only segments.
void identify(const dl_phdr_info *info, Lib *l) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto *p = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr), *end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      auto *n = reinterpret_cast<const ElfW(Nhdr) *>(p);
      const char *name = p + sizeof(*n), *desc = name + ((n->n_namesz + 3) & ~3u);
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && !memcmp(name, "GNU", 4)) {
        uint64_t h[2] = {0x6c62272e07bb0142, 0x8422c5c4b5b6e0d9};
        for (size_t k = 0; k < n->n_descsz; ++k) h[k & 1] = mix(h[k & 1], uint8_t(desc[k]));
        l->id[0] = h[0], l->id[1] = h[1];
        return;
      }
      p = desc + ((n->n_descsz + 3) & ~3u);
    }
  }
  uint64_t h[2] = {0x243f6a8885a308d3, 0x13198a2e03707344};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
    auto *p = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
    for (size_t k = 0; k + 8 <= ph.p_filesz; k += 8) {
      uint64_t w;
      memcpy(&w, p + k, 8);
      h[0] = mix(h[0], w), h[1] = mix(h[1], w ^ k);
    }
  }
  l->id[0] = h[0], l->id[1] = h[1];
}

// The object files of the process, looked up again when an address or an
// identity is not found (a library opened since).  Entries are never freed.
struct Libraries {
  std::mutex mu;
  std::vector<const Lib *> now;            // loaded at the last look
  std::vector<std::unique_ptr<Lib>> seen;  // every one ever seen

  static int visit(dl_phdr_info *info, size_t, void *ctx) {
    auto *self = static_cast<Libraries *>(ctx);
    rt_word lo = ~rt_word{0}, hi = 0;
    std::vector<std::pair<rt_word, rt_word>> read;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr) &ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD) continue;
      rt_word s = info->dlpi_addr + ph.p_vaddr, e = s + ph.p_memsz;
      lo = std::min(lo, s), hi = std::max(hi, e);
      if (ph.p_flags & PF_R) read.push_back({s, e});
    }
    if (hi <= lo) return 0;
    for (auto &l : self->seen)
      if (l->base == info->dlpi_addr && l->lo == lo && l->hi == hi) {
        self->now.push_back(l.get());
        return 0;
      }
    auto l = std::make_unique<Lib>();
    l->base = info->dlpi_addr, l->lo = lo, l->hi = hi, l->read = std::move(read);
    identify(info, l.get());
    self->now.push_back(l.get());
    self->seen.push_back(std::move(l));
    return 0;
  }
  template <class P>
  const Lib *find(P pred) {
    std::lock_guard<std::mutex> g(mu);
    for (int pass = 0; pass < 2; ++pass) {
      for (const Lib *l : now)
        if (pred(l)) return l;
      now.clear();
      dl_iterate_phdr(visit, this);
    }
    return nullptr;
  }
};

Libraries &libraries() {
  static Libraries *l = new Libraries;  // holds no heap references
  return *l;
}

}  // namespace

const Lib *lib_containing(rt_word a) {
  return libraries().find([a](const Lib *l) { return a >= l->lo && a < l->hi; });
}
const Lib *lib_with_id(const uint64_t id[2]) {
  return libraries().find([id](const Lib *l) { return l->id[0] == id[0] && l->id[1] == id[1]; });
}

}  // namespace rt::compact

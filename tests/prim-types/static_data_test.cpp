// quon-prim is static data and code: loading it runs nothing of ours.  The
// shared object is read back with <elf.h> and every entry of .init_array
// resolved to the function it names.
#include <elf.h>

#include <fstream>
#include <iterator>
#include <map>

#include "prim.h"

namespace {

struct Image {
  std::vector<char> bytes;
  const Elf64_Ehdr *eh() const { return reinterpret_cast<const Elf64_Ehdr *>(bytes.data()); }
  const Elf64_Shdr *sections() const {
    return reinterpret_cast<const Elf64_Shdr *>(bytes.data() + eh()->e_shoff);
  }
  const char *section_name(const Elf64_Shdr &s) const {
    return bytes.data() + sections()[eh()->e_shstrndx].sh_offset + s.sh_name;
  }
  const Elf64_Shdr *section(const char *name) const {
    for (int i = 0; i < eh()->e_shnum; i++)
      if (!strcmp(section_name(sections()[i]), name)) return &sections()[i];
    return nullptr;
  }
  template <class T>
  std::vector<T> table(const Elf64_Shdr *s) const {
    if (!s) return {};
    auto *p = reinterpret_cast<const T *>(bytes.data() + s->sh_offset);
    return std::vector<T>(p, p + s->sh_size / sizeof(T));
  }
};

Image load_quon_prim() {
  Dl_info info;
  EXPECT_TRUE(dladdr(prim::export_of("Quon.Types", "True", "val"), &info));
  std::ifstream in(info.dli_fname, std::ios::binary);
  return {std::vector<char>(std::istreambuf_iterator<char>(in), {})};
}

// Constructors the toolchain adds by itself: the C runtime's frame_dummy,
// and the sanitizers' module constructors in an instrumented build.
bool toolchain_constructor(const std::string &name) {
  return name == "frame_dummy" || name.rfind("asan.module_ctor", 0) == 0 ||
         name.rfind("ubsan.module_ctor", 0) == 0;
}

TEST(StaticData, NoDynamicInitialisers) {
  Image im = load_quon_prim();
  ASSERT_EQ(memcmp(im.eh()->e_ident, ELFMAG, SELFMAG), 0);
  EXPECT_EQ(im.section(".preinit_array"), nullptr);
  EXPECT_EQ(im.section(".ctors"), nullptr);
  const Elf64_Shdr *init = im.section(".init_array");
  ASSERT_NE(init, nullptr);

  // Function names by address, from the full symbol table.
  const Elf64_Shdr *symtab = im.section(".symtab");
  ASSERT_NE(symtab, nullptr) << "the library is stripped; build with symbols";
  const char *strtab = im.bytes.data() + im.sections()[symtab->sh_link].sh_offset;
  std::map<Elf64_Addr, std::string> functions;
  for (const auto &s : im.table<Elf64_Sym>(symtab)) {
    std::string name = strtab + s.st_name;
    EXPECT_EQ(name.rfind("_GLOBAL__sub_I_", 0), std::string::npos) << name;
    if (ELF64_ST_TYPE(s.st_info) == STT_FUNC) functions[s.st_value] = name;
  }
  // In a shared object the entries are filled by relative relocations.
  std::map<Elf64_Addr, Elf64_Addr> relocated;
  for (const auto &r : im.table<Elf64_Rela>(im.section(".rela.dyn")))
    if (ELF64_R_TYPE(r.r_info) == R_X86_64_RELATIVE) relocated[r.r_offset] = r.r_addend;

  size_t entries = init->sh_size / sizeof(Elf64_Addr), ours = 0;
  for (size_t k = 0; k < entries; k++) {
    Elf64_Addr slot = init->sh_addr + k * sizeof(Elf64_Addr);
    ASSERT_TRUE(relocated.count(slot)) << "entry " << k;
    std::string name = functions.count(relocated[slot]) ? functions[relocated[slot]] : "?";
    if (!toolchain_constructor(name)) ours++;
    EXPECT_TRUE(toolchain_constructor(name)) << "load-time code: " << name;
  }
  EXPECT_EQ(ours, 0u);
  EXPECT_GE(entries, 1u);
}

}  // namespace

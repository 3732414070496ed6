// Quon.CString: byte strings as lazy character lists.  Oracles: the C
// library's UTF-8 conversions (wcrtomb and mbrtowc in the C.UTF-8 locale)
// and strlen; the memory protection of the kernel for what is never read.
#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wchar.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "runtime-threads/support.h"

namespace {

rt_word cstring(const char *binding) { return probe::exported("quon-prim", "Quon.CString", binding); }
rt_word types(const char *binding) { return probe::exported("quon-prim", "Quon.Types", binding); }
rt_word addr(const void *p) { return reinterpret_cast<rt_word>(p); }

rt_word call(rt_regs *R, const char *binding, probe::Refs args) {
  return rt_eval(R, rt_apply(R, cstring(binding), args.size(), args.data()));
}

// The code points of a list, walked to its end; every head must be an
// evaluated C# box.
std::vector<int64_t> walk(rt_regs *R, rt_word list) {
  std::vector<int64_t> out;
  const rt_info *c_con = static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "C#", "con"));
  for (rt_word l = rt_eval(R, list); rt_con_tag(l) == 1; l = rt_eval(R, rt_field(l, 1))) {
    rt_word h = rt_field(l, 0);
    EXPECT_EQ(rt_tag_bits(h), 1u);
    EXPECT_EQ(rt_info_ref(h), c_con);
    out.push_back(static_cast<int64_t>(rt_field(h, 0)));
  }
  return out;
}

std::vector<int64_t> code_points(const std::string &s) {
  std::vector<int64_t> v;
  for (unsigned char b : s) v.push_back(b);
  return v;
}

// Bytes placed so that the last one is the last readable byte of a page:
// any read beyond them faults.
struct Guarded {
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t *base;
  explicit Guarded(const std::string &bytes) : Guarded(bytes.data(), bytes.size()) {}
  Guarded(const char *bytes, size_t n) {
    base = static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(base, MAP_FAILED);
    memcpy(base + page - n, bytes, n);
    EXPECT_EQ(mprotect(base + page, page, PROT_NONE), 0);
    at = base + page - n;
  }
  ~Guarded() { munmap(base, 2 * page); }
  uint8_t *at;
  rt_word a() const { return addr(at); }
};

struct CString : ::testing::Test {
  rt_regs *R = rt_self();
  rt_word nil = types("[]");
  rt_word unit_list(int64_t c) {  // a one-character list built here
    rt_word w = static_cast<rt_word>(c);
    rt_word box = rt_con(R, static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "C#", "con")), &w, 1);
    return quon_cons(box, nil);
  }
};

// ---------------------------------------------------------- byte forms

TEST_F(CString, ByteFormsGiveOneCharacterPerByte) {
  const std::string cases[] = {"", "a", "abc", "\xE9t\xE9", "\x01\x7F\x80\xC3\xA9\xFF"};
  for (const std::string &s : cases) {
    SCOPED_TRACE(s);
    std::vector<int64_t> want = code_points(s);
    EXPECT_EQ(walk(R, call(R, "unpackCString#", {addr(s.c_str())})), want);
    std::vector<int64_t> appended = want;
    appended.push_back('!');
    EXPECT_EQ(walk(R, call(R, "unpackAppendCString#", {addr(s.c_str()), unit_list('!')})), appended);
  }
}

TEST_F(CString, EmptyStringGivesTheStaticNilTheListOrTheStartValue) {
  const char *empty = "";
  rt_word l = call(R, "unpackCString#", {addr(empty)});
  EXPECT_EQ(l, nil);
  rt_word rest = unit_list('x');
  probe::Counter c;
  EXPECT_EQ(call(R, "unpackAppendCString#", {addr(empty), probe::counting(R, rest, c)}), rest);
  EXPECT_EQ(c.runs, 1);  // evaluated
  rt_word z = quon_mk_int(5);
  rt_word f = probe::function(R, "pp", [](rt_regs *, const rt_word *) -> rt_word { abort(); });
  EXPECT_EQ(call(R, "unpackFoldrCString#", {addr(empty), f, probe::counting(R, z, c)}), z);
  EXPECT_EQ(c.runs, 2);
}

TEST_F(CString, CellsHoldAFreshBoxAndASuspendedRest) {
  const char *s = "ab";
  rt_word l = call(R, "unpackCString#", {addr(s)});
  EXPECT_EQ(rt_tag_bits(l), 2u);  // a cell
  EXPECT_EQ(rt_tag_bits(rt_field(l, 1)), 0u);
  EXPECT_EQ(rt_info_ref(rt_field(l, 1))->kind, RT_THUNK);
  rt_word l2 = call(R, "unpackCString#", {addr(s)});
  EXPECT_FALSE(probe::same_object(l, l2));  // nothing cached between calls
  EXPECT_FALSE(probe::same_object(rt_field(l, 0), rt_field(l2, 0)));
  EXPECT_FALSE(probe::same_object(rt_field(l, 1), rt_field(l2, 1)));
}

// The rest is updated once and shared: walking again reads no byte again.
TEST_F(CString, WalkedRestIsSharedAndItsBytesAreNotReadAgain) {
  for (const char *fn : {"unpackCString#", "unpackCStringUtf8#"}) {
    SCOPED_TRACE(fn);
    char buf[] = "xyz";
    rt_word l = call(R, fn, {addr(buf)});
    rt_word t1 = rt_eval(R, rt_field(l, 1));
    EXPECT_EQ(walk(R, l), code_points("xyz"));
    memcpy(buf, "QQQ", 3);
    EXPECT_EQ(rt_eval(R, rt_field(l, 1)), t1);
    EXPECT_EQ(walk(R, l), code_points("xyz"));
  }
}

// Threads walking one list at the same moment may run the same rest at
// once; each rest still gets one value, so every thread sees the same cells.
TEST_F(CString, ThreadsWalkingOneListSeeTheSameCells) {
  probe::watchdog_budget(30);
  std::string text;
  for (long k = 0; k < probe::scaled(100000); k++) text += static_cast<char>('a' + k % 26);
  for (const char *fn : {"unpackCString#", "unpackCStringUtf8#"}) {
    SCOPED_TRACE(fn);
    probe::Refs head{call(R, fn, {addr(text.c_str())})};
    constexpr int kThreads = 4;
    std::vector<rt_word> seen[kThreads];
    std::atomic<int> ready{0};
    std::vector<std::thread> walkers;
    for (int t = 0; t < kThreads; t++)
      walkers.emplace_back([&, t] {
        rt_regs *T = rt_self();
        ready++;
        while (ready.load() < kThreads) rt_heap_safepoint(T);
        for (rt_word l = head[0]; rt_con_tag(l) == 1; l = rt_eval(T, rt_field(l, 1))) seen[t].push_back(l);
      });
    probe::outside([&] {
      for (std::thread &w : walkers) w.join();
    });
    ASSERT_EQ(seen[0].size(), text.size());
    for (size_t k = 0; k < text.size(); k++) ASSERT_EQ(rt_field(rt_field(seen[0][k], 0), 0), rt_word(text[k])) << k;
    for (int t = 1; t < kThreads; t++) EXPECT_TRUE(seen[t] == seen[0]) << "thread " << t << " saw other cells";
  }
}

// Demanding a rest is a safe point: a kill that waited for the walker to
// unmask is raised there, so a long walk stays killable.
TEST_F(CString, DemandingARestIsASafePoint) {
  probe::Refs list{call(R, "unpackCString#", {addr("ab")})};
  std::atomic<bool> masked{false}, walked_on{false};
  rt_word victim = th::fork(R, [&](rt_regs *R) {
    return th::mask(R, [&](rt_regs *R) {
      masked = true;
      while (__atomic_load_n(&R->pending, __ATOMIC_RELAXED) == 0) rt_heap_safepoint(R), sched_yield();
      R->mask = RT_UNMASKED;  // as native code may, without a safe point
      rt_eval(R, rt_field(list[0], 1));
      walked_on = true;
      R->mask = RT_MASKED_INTERRUPTIBLE;
      return rt_word{0};
    });
  });
  while (!masked.load()) rt_heap_safepoint(R), sched_yield();
  th::kill(R, victim);
  th::join(R, victim);
  EXPECT_FALSE(walked_on.load());
  EXPECT_EQ(th::status(R, victim), rt_word{RT_THREAD_DIED});
}

// Each demanded cell reads one sequence: with nothing readable after the
// bytes of a prefix (not even a terminator), demanding that prefix works.
TEST_F(CString, ADemandedCellReadsOnlyItsOwnSequence) {
  struct Case {
    const char *fn;
    std::string bytes;
    std::vector<int64_t> prefix;
  } cases[] = {
      {"unpackCString#", "ab", {'a', 'b'}},
      {"unpackAppendCString#", "ab", {'a', 'b'}},
      {"unpackCStringUtf8#", "a\xC3\xA9\xF0\x9F\x98\x80", {'a', 0xE9, 0x1F600}},
      {"unpackAppendCStringUtf8#", "\xE2\x82\xAC", {0x20AC}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fn);
    Guarded g(c.bytes);
    probe::Refs args{g.a()};
    if (strstr(c.fn, "Append")) args.push_back(nil);
    rt_word l = call(R, c.fn, args);
    for (size_t k = 0; k < c.prefix.size(); k++) {
      if (k > 0) l = rt_eval(R, rt_field(l, 1));
      ASSERT_EQ(rt_con_tag(l), 1u);
      EXPECT_EQ(static_cast<int64_t>(rt_field(rt_field(l, 0), 0)), c.prefix[k]);
    }
  }
}

TEST_F(CString, AppendEvaluatesTheGivenListOnlyAtTheEnd) {
  rt_word failing = probe::failing(R, 7);
  EXPECT_RAISES_PROBE(R, call(R, "unpackAppendCString#", {addr(""), failing}), 7);
  EXPECT_RAISES_PROBE(R, call(R, "unpackAppendCStringUtf8#", {addr(""), failing}), 7);
  for (const char *fn : {"unpackAppendCString#", "unpackAppendCStringUtf8#"}) {
    rt_word l = call(R, fn, {addr("ab"), probe::failing(R, 8)});
    EXPECT_EQ(rt_field(rt_field(l, 0), 0), rt_word{'a'});
    rt_word l2 = rt_eval(R, rt_field(l, 1));
    EXPECT_EQ(rt_field(rt_field(l2, 0), 0), rt_word{'b'});
    EXPECT_RAISES_PROBE(R, rt_eval(R, rt_field(l2, 1)), 8);
  }
}

// A lazy f: the fold reads one sequence and hands f the rest unevaluated.
TEST_F(CString, FoldHandsTheCharacterAndTheSuspendedRestToF) {
  for (const char *fn : {"unpackFoldrCString#", "unpackFoldrCStringUtf8#"}) {
    SCOPED_TRACE(fn);
    Guarded g("q", 1);  // no terminator: only f decides what is read
    rt_word seen_c = 0, seen_rest = 0;
    rt_word f = probe::function(R, "pp", [&](rt_regs *, const rt_word *a) {
      seen_c = a[0];
      seen_rest = a[1];
      return quon_mk_int(1);
    });
    EXPECT_EQ(quon_int(call(R, fn, {g.a(), f, probe::failing(R, 1)})), 1);
    EXPECT_EQ(rt_tag_bits(seen_c), 1u);
    EXPECT_EQ(rt_field(seen_c, 0), rt_word{'q'});
    EXPECT_EQ(rt_tag_bits(seen_rest), 0u);
  }
}

// A strict f: (c, rest) -> c : rest rebuilt, summing shows every character
// and the start value at the end.
TEST_F(CString, FoldOverAWholeStringEndsInTheStartValue) {
  struct Case {
    const char *fn;
    std::string s;
    std::vector<int64_t> chars;
  } cases[] = {
      {"unpackFoldrCString#", "h\xC3\xA9!", {'h', 0xC3, 0xA9, '!'}},
      {"unpackFoldrCStringUtf8#", "h\xC3\xA9!", {'h', 0xE9, '!'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fn);
    rt_word cons = types(":");
    rt_word z = unit_list(-1);
    std::vector<int64_t> want = c.chars;
    want.push_back(-1);
    EXPECT_EQ(walk(R, call(R, c.fn, {addr(c.s.c_str()), cons, z})), want);
  }
}

TEST_F(CString, NBytesBuildsTheWholeListWithoutLookingForATerminator) {
  const char bytes[] = {0x41, 0x00, 0x42};
  Guarded g(bytes, 3);
  rt_word l = call(R, "unpackNBytes#", {g.a(), 3});
  for (rt_word c = l; rt_con_tag(c) == 1; c = rt_field(c, 1))
    EXPECT_NE(rt_tag_bits(rt_field(c, 1)), 0u) << "a suspended tail";
  EXPECT_EQ(walk(R, l), (std::vector<int64_t>{0x41, 0x00, 0x42}));
  EXPECT_EQ(walk(R, call(R, "unpackNBytes#", {addr("\xFF" "a"), 2})), (std::vector<int64_t>{0xFF, 'a'}));
  for (int64_t n : {int64_t{0}, int64_t{-1}, INT64_MIN}) EXPECT_EQ(call(R, "unpackNBytes#", {g.a(), static_cast<rt_word>(n)}), nil);
}

TEST_F(CString, LengthsAgreeWithStrlen) {
  const std::string cases[] = {"", "abc", "\xC3\xA9\xFF", std::string(5000, 'x')};
  for (const std::string &s : cases) {
    for (const char *fn : {"cstringLength#", "c_strlen"}) {
      rt_word fv = cstring(fn), a = addr(s.c_str());
      uint64_t before = R->alloc_bytes;
      rt_word n = rt_apply(R, fv, 1, &a);
      EXPECT_EQ(n, strlen(s.c_str())) << fn;
      EXPECT_EQ(R->alloc_bytes, before) << fn << " allocated";
    }
  }
}

// ---------------------------------------------------------- allocation

size_t words_of(rt_word r) {
  const rt_info *i = rt_info_ref(r);
  return RT_HDR_WORDS + (i->kind == RT_THUNK) + i->ptrs + i->nptrs;
}

// A demanded cell allocates its cell, its box and its rest; a fold step
// its box and its rest; unpackNBytes# a box and a cell per byte.  Demanding
// a rest allocates no more than a first call does.
TEST_F(CString, AllocationPerDemandedCell) {
  struct Case {
    const char *fn;
    const char *bytes;
  } cases[] = {
      {"unpackCString#", "\xFFz"},         {"unpackAppendCString#", "\xFFz"},
      {"unpackCStringUtf8#", "\xC3\xBFz"},  {"unpackAppendCStringUtf8#", "\xC3\xBFz"},
      {"unpackCStringUtf8#", "\xC4\x80z"},  {"unpackAppendCStringUtf8#", "\xE2\x82\xACz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.fn) + " " + c.bytes));
    probe::Refs args{addr(c.bytes)};
    if (strstr(c.fn, "Append")) args.push_back(nil);
    rt_word fv = cstring(c.fn);
    uint64_t before = R->alloc_bytes;
    rt_word l = rt_apply(R, fv, args.size(), args.data());
    rt_word rest = rt_field(l, 1);
    size_t expect = words_of(l) + words_of(rest) + words_of(rt_field(l, 0));
    EXPECT_EQ(R->alloc_bytes - before, expect * sizeof(rt_word));
    EXPECT_LE(rt_info_ref(rest)->ptrs + rt_info_ref(rest)->nptrs, 2u);
    before = R->alloc_bytes;
    rt_word l2 = rt_eval(R, rest);  // 'z': a cell, a box and a rest
    EXPECT_EQ(R->alloc_bytes - before,
              (words_of(l2) + words_of(rt_field(l2, 0)) + words_of(rt_field(l2, 1))) * sizeof(rt_word));
  }
  for (const char *fn : {"unpackFoldrCString#", "unpackFoldrCStringUtf8#"}) {
    SCOPED_TRACE(fn);
    rt_word box = 0, rest = 0;
    rt_word f = probe::function(R, "pp", [&](rt_regs *, const rt_word *a) {
      box = a[0], rest = a[1];
      return a[0];
    });
    probe::Refs args{addr("z"), f, nil};
    rt_word fv = cstring(fn);
    uint64_t before = R->alloc_bytes;
    rt_apply(R, fv, 3, args.data());
    EXPECT_EQ(rt_field(box, 0), rt_word{'z'});
    EXPECT_EQ(R->alloc_bytes - before, (words_of(box) + words_of(rest)) * sizeof(rt_word));
  }
  rt_word nbytes = cstring("unpackNBytes#");
  probe::Refs args{addr("ab"), 2};
  uint64_t before = R->alloc_bytes;
  rt_word l = rt_apply(R, nbytes, 2, args.data());
  EXPECT_EQ(R->alloc_bytes - before, 2 * (words_of(l) + words_of(rt_field(l, 0))) * sizeof(rt_word));
}

// ---------------------------------------------------------- UTF-8

// Well-formed input against the C library: every code point the C library
// encodes (boundaries of each length, and a random sample) decodes back to
// itself, in agreement with mbrtowc.
TEST_F(CString, Utf8AgreesWithTheCLibraryOnWellFormedInput) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  ASSERT_NE(utf8, locale_t{}) << "no C.UTF-8 locale";
  locale_t old = uselocale(utf8);
  std::vector<uint32_t> cps = {1, 0x7F, 0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xD7FF, 0xE000,
                               0xFFFD, 0xFFFF, 0x10000, 0x3FFFF, 0x40000, 0x10FFFF};
  std::mt19937 rng(104);
  std::uniform_int_distribution<uint32_t> any(1, 0x10FFFF);
  while (cps.size() < 20000) {
    uint32_t c = any(rng);
    if (c < 0xD800 || c > 0xDFFF) cps.push_back(c);
  }
  std::string text;
  for (uint32_t c : cps) {
    char buf[MB_LEN_MAX];
    mbstate_t st{};
    size_t n = wcrtomb(buf, static_cast<wchar_t>(c), &st);
    ASSERT_NE(n, static_cast<size_t>(-1)) << std::hex << c;
    text.append(buf, n);
  }
  std::vector<int64_t> oracle;
  mbstate_t st{};
  for (size_t i = 0; i < text.size();) {
    wchar_t w;
    size_t n = mbrtowc(&w, text.data() + i, text.size() - i, &st);
    ASSERT_TRUE(n > 0 && n <= 4);
    oracle.push_back(w);
    i += n;
  }
  uselocale(old);
  freelocale(utf8);
  EXPECT_EQ(oracle, std::vector<int64_t>(cps.begin(), cps.end()));
  EXPECT_EQ(walk(R, call(R, "unpackCStringUtf8#", {addr(text.c_str())})), oracle);
  rt_word cons = types(":");
  EXPECT_EQ(walk(R, call(R, "unpackFoldrCStringUtf8#", {addr(text.c_str()), cons, nil})), oracle);
}

// Malformed input is decoded by the lead byte alone, unvalidated.
TEST_F(CString, Utf8DecodesMalformedInputByTheLeadByteAlone) {
  struct Case {
    const char *bytes;
    std::vector<int64_t> chars;
  } cases[] = {
      {"\xC0\x80z", {0, 'z'}},                         // overlong NUL, the walk goes on
      {"\xED\xA0\x80", {0xD800}},                      // a surrogate
      {"\xF4\x90\x80\x80", {0x110000}},                // above U+10FFFF
      {"\x80\x41", {-64 * 64 + (0x41 - 0x80)}},        // stray continuation as a lead
      {"\xBF\xBF", {-1 * 64 + 0x3F}},
      {"\xC3\x41", {3 * 64 + (0x41 - 0x80)}},          // continuation not tested
      {"\xF8\x88\x80\x80", {8 * 262144 + 8 * 4096}},   // 0xF8-0xFF lead four bytes
      {"\xFF\xFF\xFF\xFF", {15 * 262144 + 127 * 4096 + 127 * 64 + 127}},
      {"\xE2\xFF\xFF" "a", {2 * 4096 + 127 * 64 + 127, 'a'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(walk(R, call(R, "unpackCStringUtf8#", {addr(c.bytes)})), c.chars);
  }
}

// A sequence cut short by the terminator yields U+FFFD and the string ends:
// placed right before an unreadable page, nothing after the 0 is read.
TEST_F(CString, Utf8SequenceCutShortByTheTerminatorEndsTheString) {
  struct Case {
    std::string bytes;  // the terminator included
    std::vector<int64_t> chars;
  } cases[] = {
      {std::string("\xC3\0", 2), {0xFFFD}},
      {std::string("a\x80\0", 3), {'a', 0xFFFD}},
      {std::string("\xE2\x82\0", 3), {0xFFFD}},
      {std::string("\xE2\0", 2), {0xFFFD}},
      {std::string("\xF0\x9F\x98\0", 4), {0xFFFD}},
      {std::string("\xC3\xA9\xF0\0", 4), {0xE9, 0xFFFD}},
      {std::string("\xFF\0", 2), {0xFFFD}},
  };
  rt_word cons = types(":");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Guarded g(c.bytes);
    EXPECT_EQ(walk(R, call(R, "unpackCStringUtf8#", {g.a()})), c.chars);
    std::vector<int64_t> appended = c.chars;
    appended.push_back('!');
    EXPECT_EQ(walk(R, call(R, "unpackAppendCStringUtf8#", {g.a(), unit_list('!')})), appended);
    EXPECT_EQ(walk(R, call(R, "unpackFoldrCStringUtf8#", {g.a(), cons, unit_list('!')})), appended);
  }
}

// ---------------------------------------------------------- Bytes

TEST_F(CString, BytesConstructorsTheirTagsAndTheirTable) {
  const char *names[] = {"One", "Two", "Three", "Four"};
  auto *tbl = static_cast<const rt_word *>(quon_lookup("quon-prim", "Quon.CString", "Bytes", "tbl"));
  ASSERT_NE(tbl, nullptr);
  for (uint32_t t = 0; t < 4; t++) {
    rt_word v = cstring(names[t]);
    EXPECT_EQ(tbl[t], v);
    EXPECT_EQ(rt_tag_bits(v), t + 1);
    EXPECT_EQ(rt_con_tag(v), t);
    EXPECT_STREQ(rt_info_ref(v)->name, (std::string("quon-prim:Quon.CString.") + names[t]).c_str());
    EXPECT_EQ(quon_lookup("quon-prim", "Quon.CString", names[t], "con"), rt_info_ref(v));
  }
}

}  // namespace

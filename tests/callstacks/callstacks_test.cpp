// The static call stacks that the libraries hand to the raising functions
// of quon-internal and to the exceptions layer, read back field by field
// from the exception raised with them (or, for the operations of the
// exceptions layer that raise nothing of their own, from what the library
// hands to the layer), and the readable text they give an exception.
#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/base-internal.h"
#include "quon/brevon.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"
#include "quon/rt/stm.h"
#include "quon/rt/symbols.h"
#include "quon/rt/threads.h"

namespace {

// Guards both lists of seen call stacks, because the wrappers below can run on threads other than
// the test's own (the forked waiter in the waiting-thread row), while handed clears and reads the
// lists from the test thread.
std::mutex seen_mutex;
probe::Refs seen_try, seen_bracket;  // static call stacks only

// With RTLD_NEXT, dlsym searches the objects loaded after this one, so it finds the exceptions
// layer's own definition that the entries below shadow.
rt_fn next_fn(const char *name) { return reinterpret_cast<rt_fn>(dlsym(RTLD_NEXT, name)); }

}  // namespace

// Stand-ins in front of the exceptions layer's try and general bracket:
// they note the call stack and go on to the layer's own.
#define TRY_SYM qn_exceptions__Control_2eMonad_2eCatch__try__fn
#define BRACKET_SYM qn_exceptions__Control_2eMonad_2eCatch__generalBracket__fn
// Two levels of macro make the argument expand first, so STR(TRY_SYM) gives the long symbol's name
// rather than the text TRY_SYM.
#define STR_(x) #x
#define STR(x) STR_(x)
// Notes a0, the call stack that the caller handed to try, then passes every register and argument
// on unchanged, so the library behaves as it would without this entry.
extern "C" RT_ENTRY(TRY_SYM) {
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen_try.push_back(a0);
  }
  // A function-local static is resolved once, on the first call, with initialisation that C++
  // makes thread-safe.
  static const rt_fn real = next_fn(STR(TRY_SYM));
  // musttail forces a real tail call, so the layer's try runs in place of this frame and sees
  // exactly the arguments given here.
  [[clang::musttail]] return real(R, self, a0, a1, a2, a3);
}
// Does the same as the try entry above for the general bracket, noting a0 in seen_bracket.
extern "C" RT_ENTRY(BRACKET_SYM) {
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen_bracket.push_back(a0);
  }
  static const rt_fn real = next_fn(STR(BRACKET_SYM));
  [[clang::musttail]] return real(R, self, a0, a1, a2, a3);
}

namespace {

constexpr const char *kKyrn = "kyrn-2.5.3.1-08c6";
constexpr const char *kDrelix = "drelix-1.0.0-1235";
constexpr const char *kOmbrel = "ombrel-1.1-35f2";
constexpr const char *kSemModule = "System.Semaphore";

using probe::exported;
rt_word apply(rt_regs *R, rt_word f, probe::Refs args) {
  return rt_apply(R, f, args.size(), args.data());
}
// An IO action applied to its arguments and run.
rt_word run(rt_regs *R, rt_word f, probe::Refs args) {
  // The trailing 0 is the state token that an IO function takes as its last argument; args is a
  // copy, so the caller's list is not changed.
  args.push_back(0);
  return apply(R, f, args);
}
rt_word unit() { return quon_value("quon-prim", "Quon.Tuple", "()"); }

using probe::chars;
rt_word str(rt_regs *R, const std::string &s) { return probe::char_list(R, s); }
// Evaluates v to its I# box and reads the one field as the machine integer, so v must be an Int.
long int_of(rt_regs *R, rt_word v) { return static_cast<long>(rt_field(rt_eval(R, v), 0)); }
rt_word int_(rt_regs *R, long v) {
  // The constructor's info is looked up once and kept for every later call.
  static const rt_info *I = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", "I#", "con"));
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, I, &w, 1);
}
// A one-limb BigNat.
rt_word bignat(rt_regs *R, uint64_t v) {
  static const rt_info *BN = static_cast<const rt_info *>(rt_lookup("quon-bignum", "Quon.Bignum", "BN#", "con"));
  // An 8-byte byte array holds the single limb, so bignat(R, 3) gives BN# over a limb of 3 in host
  // byte order.
  rt_word limbs = rt_newByteArray(R, 8, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(limbs), &v, 8);
  return rt_con(R, BN, &limbs, 1);
}

// The exception that f raises.
rt_word raised(rt_regs *R, const std::function<void()> &f) {
  // probe::escaped runs f and yields the exception if one escapes it.
  auto e = probe::escaped(R, f);
  EXPECT_TRUE(e.has_value()) << "nothing was raised";
  // Returns 0 when nothing was raised, so the caller goes on after the failed expectation instead
  // of reading through an empty optional.
  return e ? *e : 0;
}
// The call stack that the exception raised by f carries.
rt_word raised_stack(rt_regs *R, const std::function<void()> &f) {
  rt_word e = raised(R, f);
  // A zero call stack means the exception was raised without one; its text is printed to show
  // which one it was.
  EXPECT_NE(rt_exc_call_stack(e), 0u) << "raised without a call stack: " << rt_exception_text(e);
  return rt_exc_call_stack(e);
}
// The last call stack that f handed to the exceptions layer's try or
// bracket.
rt_word handed(probe::Refs &seen, const std::function<void()> &f) {
  {
    std::lock_guard<std::mutex> lock(seen_mutex);
    // Clearing before f runs means only the stacks handed during f count; the lock is needed
    // because a wrapper may push from another thread.
    seen.clear();
  }
  f();
  std::lock_guard<std::mutex> lock(seen_mutex);
  EXPECT_FALSE(seen.empty()) << "nothing was handed to the exceptions layer";
  // When f hands several stacks, the last one is taken.
  return seen.empty() ? 0 : seen.back();
}

// The pid keeps separate runs from sharing a named semaphore; sem_open expects names that begin
// with a slash.
std::string sem_name(const char *what) { return "/quon-callstacks-" + std::to_string(getpid()) + "-" + what; }

// Drelix's operations, each on a name of its own, unlinked afterwards.
rt_word create_existing(rt_regs *R) {
  std::string name = sem_name("exists");
  // O_EXCL creates the name beforehand, so that the library's createSemaphore on the same name
  // fails and the library raises again, which is the throwM row.
  sem_t *s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
  EXPECT_NE(s, SEM_FAILED);
  // Only the handle is closed here; the name stays until sem_unlink, so the create below still
  // finds it.
  if (s != SEM_FAILED) sem_close(s);
  rt_word stack = raised_stack(R, [&] {
    run(R, exported(kDrelix, kSemModule, "createSemaphore"), {str(R, name), int_(R, 0)});
  });
  sem_unlink(name.c_str());
  return stack;
}
rt_word create_fresh(rt_regs *R, const char *what, long count) {
  std::string name = sem_name(what);
  // Unlinking first removes a name left by an earlier run, so the create starts fresh.
  sem_unlink(name.c_str());
  rt_word s = run(R, exported(kDrelix, kSemModule, "createSemaphore"), {str(R, name), int_(R, count)});
  // Forcing the result makes the create happen before the name is unlinked; the open semaphore
  // stays usable through its handle after the unlink.
  rt_eval(R, s);
  sem_unlink(name.c_str());
  return s;
}

// The expected contents of one static call stack: function name, package, module, file, a single
// line with start and end columns, and whether the stack comes wrapped in FreezeCallStack.
struct Row {
  const char *what;
  std::function<rt_word(rt_regs *)> stack;
  const char *function, *package, *module, *file;
  long line, from, to;
  bool frozen;
};

TEST(CallStacks, EveryStaticRecordReadsBackFieldByField) {
  rt_regs *R = rt_self();
  const char *tchan = "Control.Concurrent.Kyrn.TChan", *tchan_file = "libraries/kyrn/Control/Concurrent/Kyrn/TChan";
  const char *ombrel = "ombrel-1.1-35f2", *gmp = "Quon.Integer.GMP.Internals";
  const char *gmp_file = "libraries/ombrel/src/Quon/Integer/GMP/Internals";
  const char *sem = "System.Semaphore", *sem_file = "libraries/drelix/src/System/Semaphore";
  // Reading from a broadcast channel raises an error; this builds the read, runs it atomically and
  // returns the raised call stack.
  auto read_broadcast = [](rt_regs *R2, rt_word make_chan) {
    return raised_stack(R2, [&] {
      rt_word c = make_chan;
      rt_word read = apply(R2, exported(kKyrn, "Control.Concurrent.Kyrn.TChan", "readTChan"), {c});
      rt_atomically(R2, read, 0, 0, 0, 0);
    });
  };
  Row rows[] = {
      {"throwError of IO",
       [](rt_regs *R2) {
         // The same stack object is handed straight to ioError, so the raised exception must carry
         // that very object, checked below.
         rt_word stack = exported("brevon-2.3.1-aaec", "Control.Monad.Error.Class", "throwErrorIO.callStack");
         rt_word given = probe::exception(R2, 3);
         rt_word e = raised(R2, [&] { run(R2, exported("quon-internal", "Quon.Internal.Exception", "ioError"), {stack, given}); });
         rt_word some = rt_eval(R2, rt_exc_value(e));
         EXPECT_EQ(rt_info_ref(some), &SomeException_con) << "ioError raises toException of the IOException";
         EXPECT_TRUE(probe::same_object(rt_field(some, 1), given));
         EXPECT_TRUE(probe::same_object(rt_exc_call_stack(e), stack));
         return rt_exc_call_stack(e);
       },
       "ioError", "brevon-2.3.1-aaec", "Control.Monad.Error.Class", "libraries/brevon/Control/Monad/Error/Class",
       126, 18, 25, false},
      {"newBroadcastTChan",
       [&](rt_regs *R2) {
         return read_broadcast(R2, rt_atomically(R2, exported(kKyrn, tchan, "newBroadcastTChan"), 0, 0, 0, 0));
       },
       "error", kKyrn, tchan, tchan_file, 103, 22, 27, false},
      {"newBroadcastTChanIO",
       [&](rt_regs *R2) { return read_broadcast(R2, run(R2, exported(kKyrn, tchan, "newBroadcastTChanIO"), {})); },
       "error", kKyrn, tchan, tchan_file, 113, 24, 29, false},
      {"readTBQueue: impossible",
       [](rt_regs *R2) {
         return raised_stack(R2, [&] { rt_eval(R2, exported(kKyrn, "Control.Concurrent.Kyrn.TBQueue", "readTBQueue1")); });
       },
       "error", kKyrn, "Control.Concurrent.Kyrn.TBQueue", "libraries/kyrn/Control/Concurrent/Kyrn/TBQueue", 140, 37,
       42, false},
      {"Negative range size",
       [](rt_regs *R2) {
         return raised_stack(R2, [&] { rt_eval(R2, exported(kKyrn, "Control.Concurrent.Kyrn.TArray", "negRange")); });
       },
       "error", "array-0.5.8.0-5ba9", "Data.Array.Base", "libraries/array/Data/Array/Base", 98, 40, 45, false},
      {"throwKyrn",
       [](rt_regs *R2) {
         const char *seq = "Control.Sequential.Kyrn";
         rt_word arith = exported("quon-internal", "Quon.Internal.Exception", "Exception@ArithException");
         // throwKyrn over the ArithException record and overflow gives an action that raises only
         // when it is run, here under atomically.
         rt_word thrown = apply(R2, exported(kKyrn, seq, "throwKyrn"), {arith, RT_EXC(rt_exc_overflow)});
         rt_word e = raised(R2, [&] { run(R2, exported(kKyrn, seq, "atomically"), {thrown}); });
         EXPECT_EQ(rt_obj_of(rt_exc_value(e)), &rt_exc_overflow);
         return rt_exc_call_stack(e);
       },
       "throwIO", kKyrn, "Control.Sequential.Kyrn", "libraries/kyrn/Control/Sequential/Kyrn", 56, 26, 33, false},
      {"minusBigNat",
       [](rt_regs *R2) {
         return raised_stack(R2, [&] {
           // Subtracting 5 from 3 cannot give a natural number, so minusBigNat throws.
           apply(R2, exported(kOmbrel, "Quon.Integer.GMP.Internals", "minusBigNat"), {bignat(R2, 3), bignat(R2, 5)});
         });
       },
       "throw", ombrel, gmp, gmp_file, 247, 23, 28, false},
      {"minusBigNatWord",
       [](rt_regs *R2) {
         return raised_stack(R2, [&] {
           // Here the second operand is the raw word 5, not a BigNat.
           apply(R2, exported(kOmbrel, "Quon.Integer.GMP.Internals", "minusBigNatWord"), {bignat(R2, 3), 5});
         });
       },
       "throw", ombrel, gmp, gmp_file, 253, 23, 28, false},
      {"the guarded create", [](rt_regs *R2) { return handed(seen_try, [&] { create_fresh(R2, "try", 0); }); },
       "try", kDrelix, sem, sem_file, 140, 13, 19, false},
      {"the raising again of a failed create",
       [](rt_regs *R2) { return create_existing(R2); },
       "throwM", kDrelix, sem, sem_file, 143, 25, 34, false},
      {"the guarded wait of the waiting thread",
       [](rt_regs *R2) {
         return handed(seen_try, [&] {
           // A count of 1 lets the forked wait succeed at once, so the callback is reached.
           rt_word s = create_fresh(R2, "wait", 1);
           std::atomic<bool> called{false};
           rt_word cb = probe::function(R2, "pv", [&called](rt_regs *, const rt_word *) {
             called = true;
             return unit();
           });
           run(R2, exported(kDrelix, kSemModule, "forkWaitOnSemaphoreInterruptible"), {s, cb});
           // Polls for at most 20 seconds; the safepoint lets the runtime stop this thread while
           // it spins, so other threads can make progress.
           auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
           while (!called && std::chrono::steady_clock::now() < until) rt_heap_safepoint(R2), std::this_thread::yield();
           EXPECT_TRUE(called);
         });
       },
       "try", kDrelix, sem, sem_file, 293, 19, 25, false},
      {"withAbstractSem",
       [](rt_regs *R2) {
         return handed(seen_bracket, [&] {
           // One function serves as both parts of the AbstractSem and as the body run inside the
           // bracket.
           rt_word nothing = probe::function(R2, "v", [](rt_regs *, const rt_word *) { return unit(); });
           rt_word abs = apply(R2, exported(kDrelix, kSemModule, "AbstractSem"), {nothing, nothing});
           run(R2, exported(kDrelix, kSemModule, "withAbstractSem"), {abs, nothing});
         });
       },
       "bracket_", kDrelix, sem, sem_file, 320, 23, 34, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Evaluates the stack to its outermost constructor before its info is checked.
    rt_word s = rt_eval(R, row.stack(R));
    if (row.frozen) {
      ASSERT_EQ(rt_info_ref(s), &FreezeCallStack_con) << "a frozen stack";
      // A frozen stack keeps the stack it freezes in field 0, and the checks below read that inner
      // stack.
      s = rt_eval(R, rt_field(s, 0));
    }
    ASSERT_EQ(rt_info_ref(s), &PushCallStack_con);
    // Each row expects a stack of exactly one entry, so the rest must be the empty stack.
    EXPECT_EQ(rt_obj_of(rt_eval(R, rt_field(s, QI_PUSH_REST))), &EmptyCallStack_val) << "one entry only";
    EXPECT_EQ(chars(R, rt_field(s, QI_PUSH_NAME)), row.function);
    rt_word loc = rt_eval(R, rt_field(s, QI_PUSH_LOC));
    ASSERT_EQ(rt_info_ref(loc), &SrcLoc_con);
    EXPECT_EQ(chars(R, rt_field(loc, QI_LOC_PACKAGE)), row.package);
    EXPECT_EQ(chars(R, rt_field(loc, QI_LOC_MODULE)), row.module);
    EXPECT_EQ(chars(R, rt_field(loc, QI_LOC_FILE)), row.file);
    EXPECT_EQ(int_of(R, rt_field(loc, QI_LOC_START_LINE)), row.line);
    EXPECT_EQ(int_of(R, rt_field(loc, QI_LOC_START_COL)), row.from);
    // Every location spans a single line, so the end line is checked against the same row.line.
    EXPECT_EQ(int_of(R, rt_field(loc, QI_LOC_END_LINE)), row.line);
    EXPECT_EQ(int_of(R, rt_field(loc, QI_LOC_END_COL)), row.to);
  }
}

// What a forked thread running the action prints on standard error, an
// exception escaping it.
std::string uncaught_report(rt_regs *R, rt_word action) {
  // Capture starts before the fork, so the forked thread's report is caught.
  testing::internal::CaptureStderr();
  rt_word t = rt_fork(R, action, 0, 0, 0, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits until the thread has finished or 20 seconds have passed; on timeout, whatever was
  // captured so far is returned.
  while (rt_threadStatus(R, t, 0, 0, 0, 0) < RT_THREAD_FINISHED && std::chrono::steady_clock::now() < until)
    rt_heap_safepoint(R), std::this_thread::yield();
  return testing::internal::GetCapturedStderr();
}

// The message, then one line per entry: function, file, line and column,
// package and module; the report of an uncaught exception in a forked
// thread shows the same text.
TEST(CallStacks, ReadableTextShowsTheMessageThenTheStack) {
  rt_regs *R = rt_self();
  // Evaluating negRange raises the "Negative range size" error that the expected text begins with.
  rt_word negative = exported(kKyrn, "Control.Concurrent.Kyrn.TArray", "negRange");
  const char *expected =
      "Negative range size\n"
      "  error at libraries/array/Data/Array/Base:98:40 (array-0.5.8.0-5ba9 Data.Array.Base)";
  rt_word e = raised(R, [&] { rt_eval(R, negative); });
  EXPECT_STREQ(rt_exception_text(e), expected);
  EXPECT_STREQ(quon_exception_text(e), expected);
  // The value that the exception wraps shows only its message, with no stack lines.
  EXPECT_STREQ(rt_exception_text(rt_exc_value(e)), "Negative range size");

  std::string report = uncaught_report(
      R, probe::function(R, "v", [negative](rt_regs *R2, const rt_word *) { return rt_eval(R2, negative); }));
  // The report puts the prefix "uncaught exception: " before the same text and ends it with a
  // newline.
  EXPECT_NE(report.find(std::string("uncaught exception: ") + expected + "\n"), std::string::npos) << report;
}

// A library's exception (a SomeException) shows as the display of its
// Exception record, then its call stack: in rt_exception_text, in
// quon_exception_text, and in the report of an uncaught exception.
TEST(CallStacks, SomeExceptionsShowTheirOwnText) {
  rt_regs *R = rt_self();
  const char *mod = "Quon.Internal.Exception";
  rt_word disk_full = apply(R, exported("quon-internal", mod, "userError"), {str(R, "disk full")});
  // The ExceptionIO record, used below to raise a SomeException without going through ioError.
  rt_word io_record = rt_ref(&ExceptionIO_val, 1);
  // A record of a type of the test's own whose display is given.
  auto record = [&](rt_word display) {
    // Fields are the type rep, two slots filled on the next line, and the given display.
    rt_word f[QI_EXC_FIELDS] = {rt_ref(&IOExceptionTypeRep_val, 1), 0, 0, display};
    // Both conversions are probe::failing, so these rows' text is expected to come from the
    // display field.
    f[QI_EXC_TOEXCEPTION] = f[QI_EXC_FROMEXCEPTION] = probe::failing(R, 1);
    return rt_con(R, &ExceptionRecord_con, f, QI_EXC_FIELDS);
  };
  rt_word shows_int = record(probe::function(R, "p", [](rt_regs *R2, const rt_word *a) {
    return str(R2, "bad value " + std::to_string(int_of(R2, a[0])));
  }));
  // The display yields 'n' followed by a failing tail; the expected "n?" shows the part already
  // rendered, then "?" for the failure.
  rt_word fails_midway = record(probe::function(R, "p", [](rt_regs *R2, const rt_word *) {
    rt_word cell[2] = {quon_mk_char('n'), probe::failing(R2, 2)};
    return rt_con(R2, static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", ":", "con")), cell, 2);
  }));
  auto some = [&](rt_word rec, rt_word v) {
    rt_word f[QI_SOMEEXC_FIELDS] = {rec, v};
    return rt_con(R, &SomeException_con, f, QI_SOMEEXC_FIELDS);
  };
  // Picks throwError out of the MonadError dictionary for IO.
  rt_word throw_error = rt_field(rt_eval(R, exported("brevon-2.3.1-aaec", "Control.Monad.Error.Class", "MonadError@IO")),
                                 BV_ERROR_THROW);
  // The one stack line expected after the message when the raise goes through the library's
  // throwErrorIO stack.
  const std::string at_brevon =
      "\n  ioError at libraries/brevon/Control/Monad/Error/Class:126:18 (brevon-2.3.1-aaec Control.Monad.Error.Class)";
  const struct {
    const char *what;
    std::function<void()> raise;
    std::string text;
  } rows[] = {
      {"throwError of IO", [&] { run(R, throw_error, {disk_full}); }, "disk full" + at_brevon},
      {"raise# of a SomeException", [&] { rt_raise(R, some(io_record, disk_full)); }, "disk full"},
      {"a record of another type", [&] { rt_raise(R, some(shows_int, int_(R, 7))); }, "bad value 7"},
      {"a display that fails midway", [&] { rt_raise(R, some(fails_midway, int_(R, 7))); }, "n?"},
      {"a record that fails", [&] { rt_raise(R, some(probe::failing(R, 3), int_(R, 7))); }, "?"},
      {"an arithmetic exception thrown", [&] {
         // Reuses throwErrorIO.callStack as the stack given to throw, which is why this row's text
         // ends with at_brevon.
         rt_word stack = exported("brevon-2.3.1-aaec", "Control.Monad.Error.Class", "throwErrorIO.callStack");
         apply(R, exported("quon-internal", mod, "throw"),
               {stack, exported("quon-internal", mod, "Exception@ArithException"), RT_EXC(rt_exc_overflow)});
       }, "arithmetic overflow" + at_brevon},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    rt_word e = raised(R, row.raise);
    EXPECT_EQ(std::string(rt_exception_text(e)), row.text);
    EXPECT_EQ(std::string(quon_exception_text(e)), row.text);
  }

  // An uncaught one in a forked thread.
  std::string report = uncaught_report(R, probe::function(R, "v", [throw_error, disk_full](rt_regs *R2, const rt_word *) {
    return run(R2, throw_error, {disk_full});
  }));
  EXPECT_NE(report.find("uncaught exception: disk full" + at_brevon + "\n"), std::string::npos) << report;
}

// An exception raised with a call stack is still caught as what it wraps,
// and raising it again keeps it as it is, with the stack of its first raise.
TEST(CallStacks, WrappedExceptionsAreSeenThroughAndRaisedAgainUnchanged) {
  rt_regs *R = rt_self();
  rt_word e = raised(R, [&] {
    // Subtracting 2 from 1 throws, giving an exception with a call stack that is checked below.
    apply(R, exported(kOmbrel, "Quon.Integer.GMP.Internals", "minusBigNat"), {bignat(R, 1), bignat(R, 2)});
  });
  rt_word first_stack = rt_exc_call_stack(e);
  ASSERT_NE(first_stack, 0u);

  rt_word arith = rt_eval(R, exported("quon-internal", "Quon.Internal.Exception", "Exception@ArithException"));
  rt_word from = rt_eval(R, rt_field(arith, QI_EXC_FROMEXCEPTION));
  // fromException of ArithException applied to the wrapped exception still yields Just underflow,
  // so the call-stack wrapper is seen through.
  EXPECT_TRUE(probe::same_object(probe::just_of(R, rt_ap1(R, from, e, 0, 0, 0)), RT_EXC(rt_exc_underflow)));

  rt_word again_stack = exported(kDrelix, kSemModule, "iToBase62");  // any value: never read
  // (ioError takes an IOException, which it raises as a SomeException of
  // its own: the throwError rows above.)
  rt_word again = raised(R, [&] { run(R, exported("exceptions", "Control.Monad.Catch", "throwM"), {again_stack, e}); });
  EXPECT_TRUE(probe::same_object(again, e));
  // The raised object and its stack are the ones from the first raise, so the new stack argument
  // is ignored.
  EXPECT_TRUE(probe::same_object(rt_exc_call_stack(again), first_stack));
}

}  // namespace

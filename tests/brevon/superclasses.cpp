// The superclass fields of every lifted instance of brevon's grid
// (brevon/grid.tbl, read here through the instantiation lists gengrid
// writes for the class modules): over an inner record whose Monad field
// fails, demanding the lifted Monad field fails, as does the exported
// computation of that field; over a working inner record, the lifted Monad
// field of every carrier that takes a Monoid record of its own runs actions
// through that carrier with that Monoid.  The builders are given their
// records in the order each class documents, not the grid's.
#include <string>
#include <vector>

#include "carriers.h"
#include "quon/internal-monad-records.h"

using namespace bt;

namespace {

struct Row {
  const char *carrier;  // the local name of the carrier (LazyWriterT)
  rt_obj *builder;
  bool with_monoid;  // the builder takes a Monoid record besides the inner one
};

#define GRID_ROW(Class, L, N) {#L, &Class##L##_val, (N) == 2},

#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadState, L, N)
const Row state_rows[] = {
#include "Control/Monad/State/Class.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadReader, L, N)
const Row reader_rows[] = {
#include "Control/Monad/Reader/Class.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadWriter, L, N)
const Row writer_rows[] = {
#include "Control/Monad/Writer/Class.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadError, L, N)
const Row error_rows[] = {
#include "Control/Monad/Error/Class.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadCont, L, N)
const Row cont_rows[] = {
#include "Control/Monad/Cont/Class.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadAccum, L, N)
const Row accum_rows[] = {
#include "Control/Monad/Accum.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadSelect, L, N)
const Row select_rows[] = {
#include "Control/Monad/Select.grid.inc"
};
#undef GRID
#define GRID(L, N, W, I, X0, X1) GRID_ROW(MonadRWS, L, N)
const Row rws_rows[] = {
#include "Control/Monad/RWS/Class.grid.inc"
};
#undef GRID

struct Class {
  const char *name;
  std::vector<Row> rows;
  const rt_info *record;  // the record's constructor
  unsigned fields;
  int monoid;  // the field of the Monoid record, or -1
  // The superclass fields that select a field of the inner record: the
  // Monad field for every class but MonadRWS, whose three component
  // records each come from the inner record's field of the same index.
  std::vector<unsigned> supers;
  const char *super_binding;  // the exported computation of supers[0]
  bool monoid_first;          // a builder with a Monoid record takes (w, i), else (i, w)
};

std::vector<Class> classes() {
  return {
      {"MonadState", {std::begin(state_rows), std::end(state_rows)}, &MonadStateRecord_con, BV_STATE_FIELDS, -1,
       {BV_STATE_MONAD}, "$p1MonadState", true},
      {"MonadReader", {std::begin(reader_rows), std::end(reader_rows)}, &MonadReaderRecord_con, BV_READER_FIELDS, -1,
       {BV_READER_MONAD}, "$p1MonadReader", true},
      {"MonadWriter", {std::begin(writer_rows), std::end(writer_rows)}, &MonadWriterRecord_con, BV_WRITER_FIELDS,
       BV_WRITER_MONOID, {BV_WRITER_MONAD}, "$p2MonadWriter", true},
      {"MonadError", {std::begin(error_rows), std::end(error_rows)}, &MonadErrorRecord_con, BV_ERROR_FIELDS, -1,
       {BV_ERROR_MONAD}, "$p1MonadError", true},
      {"MonadCont", {std::begin(cont_rows), std::end(cont_rows)}, &MonadContRecord_con, BV_CONT_FIELDS, -1,
       {BV_CONT_MONAD}, "$p1MonadCont", true},
      {"MonadAccum", {std::begin(accum_rows), std::end(accum_rows)}, &MonadAccumRecord_con, BV_ACCUM_FIELDS,
       BV_ACCUM_MONOID, {BV_ACCUM_MONAD}, "$p2MonadAccum", false},
      {"MonadSelect", {std::begin(select_rows), std::end(select_rows)}, &MonadSelectRecord_con, BV_SELECT_FIELDS, -1,
       {BV_SELECT_MONAD}, "$p1MonadSelect", false},
      {"MonadRWS", {std::begin(rws_rows), std::end(rws_rows)}, &MonadRWSRecord_con, BV_RWS_FIELDS, BV_RWS_MONOID,
       {BV_RWS_READER, BV_RWS_WRITER, BV_RWS_STATE}, "$p2MonadRWS", true},
  };
}

// An inner record of the class: the Monoid field (where the class has one)
// the digit-string monoid, field k the probe failing with 100 + k, unless
// `monad` gives it.
rt_word inner_record(const Class &c, rt_word monad = 0) {
  rt_regs *r = R();
  probe::Refs f(c.fields);
  for (unsigned k = 0; k < c.fields; k++) f[k] = probe::failing(r, 100 + k);
  if (c.monoid >= 0) f[c.monoid] = digits_monoid();
  if (monad) f[c.supers[0]] = monad;
  return rt_con(r, c.record, f.data(), c.fields);
}

// The builder's records in the class's order.
probe::Refs records(const Class &c, const Row &row, rt_word inner, rt_word w) {
  if (!row.with_monoid) return {inner};
  return c.monoid_first ? probe::Refs{w, inner} : probe::Refs{inner, w};
}
rt_word build(const Row &row, const probe::Refs &recs) {
  return quon_apply(value_of(*row.builder), recs.size(), recs.data());
}

// The carrier's name in bindings (Lazy.WriterT), after the '@' of the
// builder's description.
std::string binding_of(const Row &row) {
  std::string name = rt_info_of(row.builder)->name;
  return name.substr(name.find('@') + 1);
}

TEST(LiftedSuperclasses, AFailingInnerFieldFailsTheLiftedField) {
  rt_regs *r = R();
  size_t checked = 0;
  for (const Class &c : classes()) {
    for (const Row &row : c.rows) {
      SCOPED_TRACE(std::string(c.name) + "@" + row.carrier);
      rt_word inner = inner_record(c);
      probe::Refs recs = records(c, row, inner, digits_monoid());
      rt_word d = build(row, recs);  // builds: the inner fields are not looked at yet
      std::string module = rt_info_of(row.builder)->name;
      module = module.substr(module.find(':') + 1);
      module = module.substr(0, module.rfind('.', module.find('@')));
      if (std::string(row.carrier) == "ContT") {  // the static Monad record of ContT
        EXPECT_TRUE(probe::same_object(qm::fld(r, d, c.supers[0]), rt_ref(&ContMonad_val, 1)));
        continue;
      }
      for (unsigned f : c.supers) EXPECT_RAISES_PROBE(r, qm::fld(r, d, f), 100 + f);
      rt_word comp = probe::exported("brevon-2.3.1-aaec", module.c_str(), std::string(c.super_binding) + "@" + binding_of(row));
      ASSERT_NE(comp, 0u);
      EXPECT_RAISES_PROBE(r, rt_eval(r, rt_apply(r, comp, recs.size(), recs.data())), 100 + c.supers[0]);
      checked++;
    }
  }
  EXPECT_GT(checked, 0u);
}

// return 5 >>= (x |-> return (x + 1)) through the lifted Monad field, run
// down to Identity through the carrier, which checks what it passes
// through (mempty of the digit-string monoid as the output added).
TEST(LiftedSuperclasses, MonadFieldsOfTheMonoidCarriersRunActions) {
  rt_regs *r = R();
  const std::vector<Carrier> known = carriers();
  size_t checked = 0;
  for (const Class &c : classes()) {
    if (c.name == std::string("MonadRWS")) continue;  // no Monad field of its own
    for (const Row &row : c.rows) {
      if (!row.with_monoid) continue;
      SCOPED_TRACE(std::string(c.name) + "@" + row.carrier);
      const std::string binding = binding_of(row);
      const Carrier *carrier = nullptr;
      for (const Carrier &k : known)
        if (k.name == binding) carrier = &k;
      ASSERT_NE(carrier, nullptr);
      rt_word d = build(row, records(c, row, inner_record(c, identity()), digits_monoid()));
      rt_word m = qm::fld(r, d, c.supers[0]);
      rt_word next = probe::function(r, "p", [m](rt_regs *R2, const rt_word *a) { return qm::ret(R2, m, I(N(a[0]) + 1)); });
      rt_word action = qm::bind(r, m, qm::ret(r, m, I(5)), next);
      EXPECT_EQ(N(carrier->result(carrier->run(action, identity()))), 6);
      checked++;
    }
  }
  EXPECT_GT(checked, 0u);
}

// LiftingAccum and LiftingSelect: the Functor field of their Applicative
// record and the Applicative field of their Monad record take the given
// record's field, evaluated when demanded.
TEST(LiftedSuperclasses, NewtypeRecordsTakeTheGivenRecordsSuperclassWhenDemanded) {
  rt_regs *r = R();
  const struct {
    const char *what;
    rt_obj *builder;
    const rt_info *record;
    unsigned fields, super;
  } rows[] = {
      {"Applicative@LiftingAccum", &ApplicativeLiftingAccum_val, &ApplicativeRecord_con, QI_APPLICATIVE_FIELDS,
       QI_APP_FUNCTOR},
      {"Monad@LiftingAccum", &MonadLiftingAccum_val, &MonadRecord_con, QI_MONAD_FIELDS, QI_MONAD_APPLICATIVE},
      {"Applicative@LiftingSelect", &ApplicativeLiftingSelect_val, &ApplicativeRecord_con, QI_APPLICATIVE_FIELDS,
       QI_APP_FUNCTOR},
      {"Monad@LiftingSelect", &MonadLiftingSelect_val, &MonadRecord_con, QI_MONAD_FIELDS, QI_MONAD_APPLICATIVE},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    probe::Refs f(row.fields);
    for (unsigned k = 0; k < row.fields; k++) f[k] = probe::failing(r, 100 + k);
    rt_word given = rt_con(r, row.record, f.data(), row.fields);
    rt_word d = call(*row.builder, {given});
    EXPECT_RAISES_PROBE(r, qm::fld(r, d, row.super), 100 + row.super);
  }
}

}  // namespace

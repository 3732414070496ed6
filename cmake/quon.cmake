# quon_symbols(<target> <file.syms>...): generates <file>.syms.h, which maps
# each export's local C name to its encoded ELF symbol, and puts it on the
# target's include path.
function(quon_symbols target)
  quon_symbols_under(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
endfunction()

# quon_symbols_under(<target> <root> <file.syms>...): the same, the header's
# path taken below <root>: for modules kept under a source directory
# (ombrel/src/Quon/...), and for the exports of another library that the
# target's code uses by their local names (<root> its module root).
function(quon_symbols_under target root)
  foreach(syms ${ARGN})
    get_filename_component(abs ${syms} ABSOLUTE)
    get_filename_component(name ${syms} NAME_WE)
    file(RELATIVE_PATH rel ${root} ${abs})
    get_filename_component(reldir ${rel} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/gen/${reldir}/${name}.syms.h)
    add_custom_command(OUTPUT ${out}
      COMMAND gensyms ${abs} ${out}
      DEPENDS gensyms ${abs}
      COMMENT "Generating ${reldir}/${name}.syms.h")
    target_sources(${target} PRIVATE ${out})
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen)
endfunction()

# quon_type_records(<target> <table>): lays out the static type records the
# table lists as generated C (gen/<table name>.c) compiled into the target.
function(quon_type_records target table)
  get_filename_component(abs ${table} ABSOLUTE)
  get_filename_component(name ${table} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/gen/${name}.c)
  add_custom_command(OUTPUT ${out}
    COMMAND gentyperecs ${abs} ${out}
    DEPENDS gentyperecs ${abs}
    COMMENT "Generating the type records of ${target}")
  target_sources(${target} PRIVATE ${out})
endfunction()

# quon_symbols(<target> <file.syms>...): the target's module tables.  Each
# becomes <file>.syms.h (its rows' declarations bound to their encoded
# symbols, on the target's include path) and <file>.syms.c (the rows'
# descriptors and static values, compiled into the target); the table also
# joins the library's exports (quon_finish_libraries).
function(quon_symbols target)
  quon_symbols_under(${target} ${CMAKE_CURRENT_SOURCE_DIR} ${ARGN})
endfunction()

# quon_symbols_under(<target> <root> <file.syms>...): the same, the header's
# path taken below <root>: for modules kept under a source directory
# (ombrel/src/Quon/...).  A table outside the target's own source directory
# belongs to another library: the target only gets its header, to use those
# exports by their local names; one in the target's build directory is its
# own, written by a generator.
function(quon_symbols_under target root)
  foreach(syms ${ARGN})
    get_filename_component(abs ${syms} ABSOLUTE)
    get_filename_component(name ${syms} NAME_WE)
    file(RELATIVE_PATH rel ${root} ${abs})
    get_filename_component(reldir ${rel} DIRECTORY)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/gen/${reldir}/${name}.syms)
    file(RELATIVE_PATH own ${CMAKE_CURRENT_SOURCE_DIR} ${abs})
    file(RELATIVE_PATH built ${CMAKE_CURRENT_BINARY_DIR} ${abs})
    if(own MATCHES "^\\.\\./" AND built MATCHES "^\\.\\./")
      add_custom_command(OUTPUT ${out}.h
        COMMAND gensyms ${abs} ${out}.h
        DEPENDS gensyms ${abs}
        COMMENT "Generating ${reldir}/${name}.syms.h")
      target_sources(${target} PRIVATE ${out}.h)
    else()
      add_custom_command(OUTPUT ${out}.h ${out}.c
        COMMAND gensyms ${abs} ${out}.h ${out}.c
        DEPENDS gensyms ${abs}
        COMMENT "Generating ${reldir}/${name}.syms.h and .c")
      target_sources(${target} PRIVATE ${out}.h ${out}.c)
      set_property(GLOBAL APPEND PROPERTY QUON_TABLES_${target} ${abs})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY QUON_LIBRARIES ${target})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen)
endfunction()

# quon_c_functions(<target> <list>): the names the library exports besides
# its tables, one a line: its plain C functions (documented in its headers),
# or the symbols a family generator lists for what it writes.
function(quon_c_functions target list)
  get_filename_component(abs ${list} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY QUON_LISTS_${target} ${abs})
  set_property(GLOBAL APPEND PROPERTY QUON_LIBRARIES ${target})
endfunction()

# quon_documents(<target> <table>): the reference rows a family generator
# writes for what it exports (genout::Documents); they join the library's
# reference page, and every encoded name of its lists must be one of them.
function(quon_documents target table)
  get_filename_component(abs ${table} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY QUON_DOCUMENTS_${target} ${abs})
endfunction()

# quon_marked_exports(<target>): the list given with quon_c_functions is
# the whole interface of a library without tables (the runtime), declared
# public by its headers (quon/visibility.h); the check also fails when a
# name those headers mark public is missing from the list.
function(quon_marked_exports target)
  set_property(GLOBAL APPEND PROPERTY QUON_MARKED ${target})
endfunction()

# quon_finish_libraries(): after every library is defined.  Each library
# exports exactly its tables' symbols and its listed C functions (a linker
# version script written by gensyms), and the build checks the result:
# every exported name is one of those, and every one of those is exported.
# gensyms also writes the library's reference page into the build tree;
# the test reference-current compares it with docs/reference/.
function(quon_finish_libraries)
  get_property(libs GLOBAL PROPERTY QUON_LIBRARIES)
  list(REMOVE_DUPLICATES libs)
  set(refs)
  foreach(lib ${libs})
    get_property(tables GLOBAL PROPERTY QUON_TABLES_${lib})
    get_property(lists GLOBAL PROPERTY QUON_LISTS_${lib})
    get_property(documents GLOBAL PROPERTY QUON_DOCUMENTS_${lib})
    get_property(marked GLOBAL PROPERTY QUON_MARKED)
    if(NOT tables AND NOT lib IN_LIST marked)
      continue()
    endif()
    set(dir ${PROJECT_BINARY_DIR}/exports)
    set(map ${dir}/${lib}.map)
    set(largs)
    foreach(l ${lists})
      list(APPEND largs --list ${l})
    endforeach()
    foreach(d ${documents})
      list(APPEND largs --documents ${d})
    endforeach()
    # A library without tables has no reference page: its headers are its
    # reference.
    set(ref)
    if(tables)
      set(ref ${dir}/reference/${lib}.md)
      list(APPEND refs ${ref})
      list(APPEND largs --reference ${ref})
    endif()
    add_custom_command(OUTPUT ${map} ${ref}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/reference
      COMMAND gensyms --library ${lib} --exports ${map} ${largs} ${tables}
      DEPENDS gensyms ${tables} ${lists} ${documents}
      COMMENT "Generating the export list of ${lib}")
    add_custom_target(${lib}-exports ALL DEPENDS ${map} ${ref})
    # The link step depends on the list itself (LINK_DEPENDS), not on the
    # target: the list also takes the type records the target generates.
    target_link_options(${lib} PRIVATE -Wl,--version-script=${map})
    set_property(TARGET ${lib} APPEND PROPERTY LINK_DEPENDS ${map})
    set(objs "-DOBJS=")
    if(lib IN_LIST marked)
      set(objs "-DOBJS=$<TARGET_OBJECTS:${lib}>")
    endif()
    set(stamp ${dir}/${lib}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${lib}> -DMAP=${map} "${objs}"
              -P ${PROJECT_SOURCE_DIR}/cmake/check-exports.cmake
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${lib} ${map} ${PROJECT_SOURCE_DIR}/cmake/check-exports.cmake
      COMMENT "Checking the exports of ${lib}" VERBATIM)
    add_custom_target(${lib}-check-exports ALL DEPENDS ${stamp})
  endforeach()
  quon_package_table(packages_page)
  list(APPEND refs ${packages_page})
  # docs/reference/ holds the pages as committed: the test says when they
  # fall behind the tables, and the target reference brings them up to date.
  add_custom_target(reference
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/docs/reference
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${refs} ${PROJECT_SOURCE_DIR}/docs/reference/
    DEPENDS ${refs}
    COMMENT "Copying the reference pages into docs/reference")
  add_test(NAME ReferenceCurrent
    COMMAND ${CMAKE_COMMAND} -DBUILT=${PROJECT_BINARY_DIR}/exports/reference
            -DDOCS=${PROJECT_SOURCE_DIR}/docs/reference -P ${PROJECT_SOURCE_DIR}/cmake/check-reference.cmake)
endfunction()

# quon_hidden(<target>): compiled with hidden visibility, so only what the
# generated declarations mark (QN_EXPORT) leaves the library.
function(quon_hidden target)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
# quon_platform_library(<target> <dir> [OUTPUT_NAME <name>] [LINK <libs>...]):
# a layer in place of an outside library (platform/): a shared library of
# the C and C++ sources below <dir> (module path = file path below it) and
# the module tables there, exporting only its tables' symbols, its headers
# (include/) and generated declarations public to the libraries linking it.
function(quon_platform_library target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "OUTPUT_NAME" "LINK")
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.c ${root}/*.cpp)
  file(GLOB_RECURSE tables CONFIGURE_DEPENDS ${root}/*.syms)
  add_library(${target} SHARED ${sources})
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    ${CMAKE_CURRENT_BINARY_DIR}/gen)
  target_link_libraries(${target} PUBLIC ${arg_LINK})
  quon_hidden(${target})
  quon_symbols(${target} ${tables})
endfunction()

# quon_type_records(<target> <table>): lays out the static type records the
# table lists as generated C (gen/<table name>.c) compiled into the target,
# with their declarations for the target's own code (<table name>.h, private
# to it); the names they export join the library's export list.
function(quon_type_records target table)
  get_filename_component(abs ${table} ABSOLUTE)
  get_filename_component(name ${table} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/gen/${name}.c)
  set(names ${CMAKE_CURRENT_BINARY_DIR}/gen/${name}.exports)
  set(decls ${CMAKE_CURRENT_BINARY_DIR}/gen-private/${name}.h)
  set(docs ${CMAKE_CURRENT_BINARY_DIR}/gen/${name}.syms)
  add_custom_command(OUTPUT ${out} ${names} ${decls} ${docs}
    COMMAND gentyperecs ${abs} ${out} ${names} ${decls} ${docs}
    DEPENDS gentyperecs ${abs}
    COMMENT "Generating the type records of ${target}")
  target_sources(${target} PRIVATE ${out} ${decls})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/gen-private)
  # The records are exports of the library, on its reference page.
  set_property(GLOBAL APPEND PROPERTY QUON_LISTS_${target} ${names})
  quon_documents(${target} ${docs})
endfunction()

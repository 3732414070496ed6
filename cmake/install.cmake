# Installing, as C libraries ship:
#   lib/lib<name>.so.<version>   each library, its SONAME lib<name>.so.<major>
#                                (a symlink), and lib<name>.so for linking
#   include/quon/                every header: the libraries' include/quon/
#                                directories and, by module path, the
#                                declarations generated from their tables
#                                (quon/Quon/Types.syms.h, quon/Control/...)
#   lib/cmake/Quon/              a CMake package, one imported target per
#                                library (Quon::<library>)
#   lib/pkgconfig/<name>.pc      a pkg-config file per library
#   share/doc/quon/              the README and docs/
# The version is the project's (project() in CMakeLists.txt): the SONAMEs,
# the .pc files and the CMake package all take it from there.
#
# A public header includes a generated one by its module path
# ("Quon/Internal/IO.syms.h"): in the tree the library's gen/ directory is
# on the include path; installed, the file lies under quon/ beside the
# header, where a quoted include looks first.  So one -I<prefix>/include
# serves both.
#
# Headers are the component "headers" (the header check installs only
# them); everything else is the default component.
# quon_install_libraries() runs after every library is defined.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries, each after those it needs.
set(QUON_INSTALLED quon-rt quon-prim quon-bignum quon-internal array transformers ombrel
  quon-experimental kyrn nulva unix exceptions drelix brevon bytestring quon-compact)

# The pkg-config name of a library: the name it links by (-l<name>).
function(quon_pc_name target out)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(quon_install_libraries)
  foreach(lib ${QUON_INSTALLED})
    # In the tree the headers come from the source and build directories;
    # installed, from <prefix>/include.
    get_target_property(dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(NOT dirs)
      set(dirs)
    endif()
    set(iface)
    # A library's source directory holds its private headers: only its
    # include/ directory (and what the build generates) goes to users.
    get_target_property(src ${lib} SOURCE_DIR)
    get_target_property(bin ${lib} BINARY_DIR)
    foreach(d ${dirs})
      if(d STREQUAL src)
        message(FATAL_ERROR "${lib} offers its source directory ${d} to its users; "
          "give it an include/ directory for what they need and keep the rest PRIVATE")
      endif()
      list(APPEND iface $<BUILD_INTERFACE:${d}>)
      if(d STREQUAL "${bin}/gen")
        continue()  # the declarations generated from its tables: below
      endif()
      # An include directory holds quon/ and nothing else.
      if(NOT d MATCHES "^${PROJECT_BINARY_DIR}/")
        file(GLOB_RECURSE outside LIST_DIRECTORIES false RELATIVE ${d} ${d}/*)
        list(FILTER outside EXCLUDE REGEX "^quon/")
        if(outside)
          message(FATAL_ERROR "${lib} offers files outside quon/ in ${d}: ${outside}")
        endif()
      endif()
      install(DIRECTORY ${d}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT headers
        FILES_MATCHING PATTERN "*.h" PATTERN "CMakeFiles" EXCLUDE)
    endforeach()
    # The declarations generated from its tables, by module path under
    # quon/, where its headers include them from.
    install(DIRECTORY ${bin}/gen/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quon COMPONENT headers
      FILES_MATCHING PATTERN "*.syms.h")
    list(APPEND iface $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${iface}"
      INSTALL_RPATH "$ORIGIN" VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    # A program reaches most exports by name at run time (quon_value), not
    # by a symbol its linker sees: a linker that drops the libraries a
    # program names no symbol of (--as-needed, GCC's default on Debian)
    # would drop them.  Its users keep it linked (also in the .pc file).
    target_link_options(${lib} INTERFACE LINKER:--no-as-needed)
    add_library(Quon::${lib} ALIAS ${lib})
    install(TARGETS ${lib} EXPORT QuonTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

    # pkg-config: the libraries it needs are required packages, so
    # `pkg-config --libs brevon` names every library a program links.
    quon_pc_name(${lib} pc)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    set(requires)
    set(private)
    foreach(d ${deps})
      if(d IN_LIST QUON_INSTALLED)
        quon_pc_name(${d} dpc)
        list(APPEND requires ${dpc})
      elseif(d STREQUAL "PkgConfig::GMP")
        list(APPEND requires gmp)
      elseif(d STREQUAL "Threads::Threads")
        list(APPEND private -pthread)
      elseif(d)
        list(APPEND private -l${d})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES requires)
    list(JOIN requires ", " requires)
    list(JOIN private " " private)
    set(pcfile ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc)
    file(GENERATE OUTPUT ${pcfile} CONTENT
"prefix=\${pcfiledir}/../..
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}

Name: ${pc}
Description: quon library ${pc}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -Wl,--push-state,--no-as-needed,-l${pc},--pop-state
Libs.private: ${private}
Cflags: -I\${includedir}
")
    install(FILES ${pcfile} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endforeach()

  install(EXPORT QuonTargets NAMESPACE Quon:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quon)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuonConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuonConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quon)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuonConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/QuonConfig.cmake ${PROJECT_BINARY_DIR}/QuonConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quon)

  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
endfunction()

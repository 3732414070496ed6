# Installing: the shared libraries, their headers (the generated
# declarations of their tables among them), a CMake package with one
# imported target per library (Quon::<library>), and a pkg-config file per
# library.  quon_install_libraries() runs after every library is defined.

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
    foreach(d ${dirs})
      if(d STREQUAL src)
        message(FATAL_ERROR "${lib} offers its source directory ${d} to its users; "
          "give it an include/ directory for what they need and keep the rest PRIVATE")
      endif()
      list(APPEND iface $<BUILD_INTERFACE:${d}>)
      install(DIRECTORY ${d}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h"
        PATTERN "CMakeFiles" EXCLUDE)
    endforeach()
    # The declarations generated from its tables, wherever its headers
    # include them from.
    get_target_property(bin ${lib} BINARY_DIR)
    install(DIRECTORY ${bin}/gen/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.syms.h")
    list(APPEND iface $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    set_target_properties(${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${iface}"
      INSTALL_RPATH "$ORIGIN")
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
Libs: -L\${libdir} -l${pc}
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
endfunction()

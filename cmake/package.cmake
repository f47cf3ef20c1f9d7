# The Debian packages: `cpack -G DEB` in a build directory (`make deb`) makes
# two, as Debian splits a library from its program: `plyx`, the program with
# its manual page and completions, and `libplyx-dev`, the static library with
# its headers, CMake package and pkg-config file for C++ programs that embed
# plyx. The program is linked statically and needs nothing from the other.
set(PLYX_DEB_MAINTAINER "plyx maintainers <maintainers@plyx.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plyx)
set(CPACK_PACKAGE_VENDOR "plyx")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program dev)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLYX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME plyx)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "Merge layered configuration files and print the result
plyx merges layered configuration files, JSON and TOML mixed freely, left
to right, with inline --set overrides and optional interpolation of
references to keys and environment variables, and prints exactly one
document as JSON or TOML. Objects merge key by key; arrays, scalars and
null replace wholesale; key order is kept.")
# The release program is a static PIE: dpkg-shlibdeps finds no shared library
# in it and Depends stays empty. A sanitizer build links dynamically, and then
# its libraries (libc6, libstdc++6, the sanitizer runtimes) are declared.
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libplyx-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Schema patterns run on RE2: a program built on the archive links it too.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libre2-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "C++23 library that merges layered JSON and TOML configuration
plyx-core is the library under the plyx program: it reads JSON and TOML
layers from files, standard input or memory, merges them with --set style
overrides, resolves references to keys and environment variables, and
writes one document as JSON or TOML. Errors are returned as values.
.
This package holds the static library, its headers, a CMake package
(find_package(plyx CONFIG) gives the target plyx::core) and plyx.pc.")

# Debian's own places, which differ from a plain prefix install: its zsh does
# not search share/zsh/site-functions under /usr, and its manual pages are
# compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-layout.cmake)

include(CPack)

# Each package carries the licence as Debian reads it, in the machine-readable
# copyright format, made from LICENSE so the two cannot differ. A plain
# `cmake --install` leaves it out: only an install of one component (which is
# what CPack does) includes it.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE plyx_license)
if(NOT plyx_license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.+)")
  message(FATAL_ERROR "LICENSE has no `Copyright (c) ...` line followed by the terms")
endif()
set(PLYX_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" plyx_terms)
# A paragraph break is a line holding a single dot; every line is indented.
string(REPLACE "\n\n" "\n.\n" plyx_terms "${plyx_terms}")
string(REPLACE "\n" "\n " PLYX_LICENSE_TERMS " ${plyx_terms}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The Debian package: `cpack -G DEB` in a build directory (`make deb`).
set(PLYX_DEB_MAINTAINER "plyx maintainers <maintainers@plyx.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plyx)
set(CPACK_PACKAGE_VENDOR "plyx")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Merge layered configuration files and print the result")
set(CPACK_PACKAGE_DESCRIPTION "plyx merges layered configuration files, JSON and TOML mixed freely, left
to right, with inline --set overrides and optional interpolation of
references to keys and environment variables, and prints exactly one
document as JSON or TOML. Objects merge key by key; arrays, scalars and
null replace wholesale; key order is kept.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLYX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# libc6 and libstdc++6, at the versions the binary was linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian's own places, which differ from a plain prefix install: its zsh does
# not search share/zsh/site-functions under /usr, and its manual pages are
# compressed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-layout.cmake)

include(CPack)

# Installing and packaging: the program (stripped in release builds), its manual page with the
# build's version and date, gzipped; `cmake --build <dir> --target package` makes the .deb.
include(GNUInstallDirs)

# The date honours SOURCE_DATE_EPOCH, so a rebuild of the same sources makes the same page.
string(TIMESTAMP LAPDECK_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/doc/lapdeck.1 ${PROJECT_BINARY_DIR}/lapdeck.1 @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/lapdeck.1.gz
  COMMAND ${GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/lapdeck.1 > ${PROJECT_BINARY_DIR}/lapdeck.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/lapdeck.1
  COMMENT "Compressing the manual page")
add_custom_target(manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/lapdeck.1.gz)

if(CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  # Read by the install rules below (the same switch as `cmake --install --strip`).
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS lapdeck)
install(FILES ${PROJECT_BINARY_DIR}/lapdeck.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lapdeck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal dashboard for following Formula 1")
set(CPACK_PACKAGE_CONTACT "lapdeck maintainers <maintainers@lapdeck.invalid>")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # lapdeck_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The dependencies are read from the libraries the binary links (dpkg-shlibdeps, dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# OpenSSL is loaded by its name at the first TLS connection, so the binary does not link it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3 (>= 3.0.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
include(CPack)

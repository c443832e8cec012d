# The Debian package (`cpack -G DEB` in a build folder; scripts/package.sh
# makes one from a release build) and the files a distribution wants beside
# the programs: AppStream metainfo, manual pages, copyright and changelog.
# They are ordinary install rules, so `cmake --install` puts them in place too.
include(GNUInstallDirs)

# The date of the release project(VERSION) names, for the metainfo and the
# changelog: move it with the version.
set(TAVLIK_RELEASE_DATE 2026-12-17)

set(tavlik_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
# Debian wants /usr/share/doc/<package>, not GNUInstallDirs' <project name>.
set(tavlik_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tavlik)

# Compressed at build time as Debian wants them; -n leaves name and time out
# of the .gz, so the same text always gives the same bytes.
function(tavlik_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

set(tavlik_man_pages tavlik-cli)
if(TAVLIK_BUILD_GUI)
  list(APPEND tavlik_man_pages tavlik)
endif()
if(TAVLIK_BUILD_SERVER)
  list(APPEND tavlik_man_pages tavlik-server)
endif()
set(tavlik_compressed)
foreach(page IN LISTS tavlik_man_pages)
  tavlik_gzip(${PROJECT_SOURCE_DIR}/data/man/${page}.1 ${tavlik_packaging_dir}/${page}.1.gz)
  install(FILES ${tavlik_packaging_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND tavlik_compressed ${tavlik_packaging_dir}/${page}.1.gz)
endforeach()

if(TAVLIK_BUILD_GUI)
  configure_file(${PROJECT_SOURCE_DIR}/data/org.tavlik.Tavlik.metainfo.xml.in
                 ${tavlik_packaging_dir}/org.tavlik.Tavlik.metainfo.xml @ONLY)
  install(FILES ${tavlik_packaging_dir}/org.tavlik.Tavlik.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# A package without a Debian revision is native: its changelog is changelog.gz.
execute_process(COMMAND date -u -R -d ${TAVLIK_RELEASE_DATE}
  OUTPUT_VARIABLE TAVLIK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${tavlik_packaging_dir}/changelog @ONLY)
tavlik_gzip(${tavlik_packaging_dir}/changelog ${tavlik_packaging_dir}/changelog.gz)
list(APPEND tavlik_compressed ${tavlik_packaging_dir}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${tavlik_packaging_dir}/changelog.gz
        DESTINATION ${tavlik_doc_dir})

add_custom_target(tavlik_packaging_files ALL DEPENDS ${tavlik_compressed})

# --- CPack
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavlik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavlik developers")
set(CPACK_PACKAGE_CONTACT "Tavlik developers <dev@tavlik.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://tavlik.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "password manager with a local encrypted vault")
# The extended description; CPack indents it and turns empty lines into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tavlik keeps passwords, SSH servers and keys, e-mail accounts, API tokens,
crypto wallets and secure notes in one local vault file, each item sealed on
its own with XChaCha20-Poly1305 under keys derived from the master password
with Argon2id and HKDF-SHA256.

It offers a printable recovery kit, auto-lock, clipboard clearing, a password
generator, TOTP codes, a health report with a k-anonymity breach check,
imports, encrypted export and a paper vault.

The package holds the desktop app (tavlik), the vault on the command line
(tavlik-cli) and the account and sync service (tavlik-server, with a systemd
unit) through which vaults stay in step on several computers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the linked libraries. The SQLite driver of the
# service's default database is a Qt plugin, which dpkg-shlibdeps cannot see
# (the X11 platform and SVG icon plugins come with libraries it does see).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# Printing goes through CUPS's lp; PostgreSQL is the service's other database.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client, libqt6sql6-psql")
# Clears the clipboard on Wayland while the window has no focus.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wl-clipboard")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)

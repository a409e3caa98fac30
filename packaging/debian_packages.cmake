# The Debian packages, one per install component; each description's first
# line is its synopsis (cpack -G DEB, or
# scripts/package.sh):
#   fwuninstall     the uninstaller
#   libquillon1     the shared library and the ODBC setup library
#   libquillon-dev  headers, the static library, the unversioned link, the
#                   CMake package and the pkg-config file
#   quillon         the command for administrators
# Dependencies on shared libraries come from dpkg-shlibdeps; the ones it
# cannot see (the library of our own, the -dev packages a static link and
# find_package need) are written here.
set(FW_PACKAGE_VERSION ${PROJECT_VERSION})
set(FW_PACKAGE_RELEASE 1)
set(FW_RUNTIME_PACKAGE libquillon${FW_LIBRARY_SOVERSION})
set(FW_RUNTIME_DEPENDENCY "${FW_RUNTIME_PACKAGE} (= ${FW_PACKAGE_VERSION}-${FW_PACKAGE_RELEASE})")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fleetwarden)
set(CPACK_PACKAGE_VENDOR Northvale)
set(CPACK_PACKAGE_VERSION ${FW_PACKAGE_VERSION})
set(CPACK_PACKAGE_CONTACT "Northvale Fleetwarden team <fleetwarden@northvale.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL uninstaller runtime development tool)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FW_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Where dpkg-shlibdeps finds libquillon for the tool before it is installed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_UNINSTALLER_PACKAGE_NAME fwuninstall)
set(CPACK_DEBIAN_UNINSTALLER_PACKAGE_SECTION admin)
set(CPACK_COMPONENT_UNINSTALLER_DESCRIPTION
    "Fleetwarden uninstaller\nfwuninstall runs the uninstall command lines of every application of\nan uninstall manifest (JSON), each with a time limit, and logs them\ninto the agent's rotating log.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${FW_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file for packages built against it (only a package with a
# shared library gets one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Fleetwarden relational data layer\nAn XML data dictionary, in-memory tables with a criteria language,\nODBC access with a per-thread connection pool, and SQL for MySQL,\nPostgreSQL, Firebird and SQLite. Also the ODBC setup library that lets\nthe ODBC installer add data sources for drivers that ship none.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquillon-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${FW_RUNTIME_DEPENDENCY}, unixodbc-dev, libxml2-dev, libsqlite3-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "pkg-config, cmake")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "Fleetwarden relational data layer - development files\nThe C headers, the static library, the CMake package\n(find_package(Quillon CONFIG)) and the pkg-config file (quillon).")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME quillon)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${FW_RUNTIME_DEPENDENCY}")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "Fleetwarden data directory tool\nquillon checks a data directory of the data layer against its\ndatabases, prints the CREATE TABLE statements, selects rows and imports\nXML table data.")

include(CPack)

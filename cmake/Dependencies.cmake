# Every external library the project links, found once for all targets.

set(TAVLIK_QT_COMPONENTS Core Network Concurrent DBus Test)
if(TAVLIK_BUILD_GUI)
  list(APPEND TAVLIK_QT_COMPONENTS Widgets PrintSupport Sql Svg)
endif()
if(TAVLIK_BUILD_SERVER)
  list(APPEND TAVLIK_QT_COMPONENTS HttpServer Sql)
endif()
find_package(Qt6 6.4 REQUIRED COMPONENTS ${TAVLIK_QT_COMPONENTS})
find_package(QCoro6 REQUIRED COMPONENTS Core Network DBus)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Qt6Keychain REQUIRED)
find_package(simdjson REQUIRED)
find_package(QuaZip-Qt6 REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)

# libharu ships no pkg-config or CMake file.
find_path(HPDF_INCLUDE_DIR hpdf.h REQUIRED)
find_library(HPDF_LIBRARY NAMES hpdf REQUIRED)

if(TAVLIK_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

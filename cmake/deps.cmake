# Third-party libraries, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(yaml-cpp CONFIG REQUIRED)
find_package(nlohmann_json 3.11 CONFIG REQUIRED)
find_package(GTest REQUIRED)
find_package(Boost REQUIRED)
pkg_check_modules(LUAJIT  REQUIRED IMPORTED_TARGET luajit>=2.1)
pkg_check_modules(MARIADB REQUIRED IMPORTED_TARGET libmariadb>=3.3)
pkg_check_modules(LZ4     REQUIRED IMPORTED_TARGET liblz4>=1.9.4)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib>=0.11)
pkg_check_modules(SODIUM  IMPORTED_TARGET libsodium)

# SOCI ships neither a CMake config nor a .pc on Debian 12.
find_path(SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
find_library(SOCI_CORE_LIB soci_core REQUIRED)
find_library(SOCI_SQLITE3_LIB soci_sqlite3 REQUIRED)
find_library(SOCI_MYSQL_LIB soci_mysql REQUIRED)
add_library(SOCI::core SHARED IMPORTED)
set_target_properties(SOCI::core PROPERTIES IMPORTED_LOCATION "${SOCI_CORE_LIB}" INTERFACE_INCLUDE_DIRECTORIES "${SOCI_INCLUDE_DIR}")
target_link_libraries(SOCI::core INTERFACE Boost::headers)
add_library(SOCI::sqlite3 SHARED IMPORTED)
set_target_properties(SOCI::sqlite3 PROPERTIES IMPORTED_LOCATION "${SOCI_SQLITE3_LIB}")
target_link_libraries(SOCI::sqlite3 INTERFACE SOCI::core SQLite::SQLite3)
add_library(SOCI::mysql SHARED IMPORTED)
set_target_properties(SOCI::mysql PROPERTIES IMPORTED_LOCATION "${SOCI_MYSQL_LIB}")
target_link_libraries(SOCI::mysql INTERFACE SOCI::core PkgConfig::MARIADB)

# LZ4_attach_dictionary is not exported by the shared liblz4 1.9.4.
find_library(LZ4_STATIC_LIB NAMES liblz4.a REQUIRED)
add_library(lz4_static STATIC IMPORTED)
set_target_properties(lz4_static PROPERTIES IMPORTED_LOCATION "${LZ4_STATIC_LIB}"
  INTERFACE_COMPILE_DEFINITIONS "LZ4_STATIC_LINKING_ONLY")

set(DRAVO_DEP_TARGETS
  Threads::Threads ZLIB::ZLIB SQLite::SQLite3 yaml-cpp nlohmann_json::nlohmann_json
  PkgConfig::LUAJIT PkgConfig::MARIADB lz4_static PkgConfig::HTTPLIB
  SOCI::core SOCI::sqlite3 SOCI::mysql ${CMAKE_DL_LIBS})
if(SODIUM_FOUND)
  list(APPEND DRAVO_DEP_TARGETS PkgConfig::SODIUM)
endif()

# Third-party libraries, all from Debian packages. Imported targets carry their include folders as SYSTEM
# includes, so their headers never trip the project's warning flags.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(prometheus-cpp CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)

# firebird-dev ships neither a CMake package nor a pkg-config file.
find_library(FBCLIENT_LIB fbclient REQUIRED)
find_path(FBCLIENT_INC firebird/Interface.h REQUIRED)
add_library(Firebird::fbclient UNKNOWN IMPORTED)
set_target_properties(Firebird::fbclient PROPERTIES IMPORTED_LOCATION ${FBCLIENT_LIB}
                                                    INTERFACE_INCLUDE_DIRECTORIES ${FBCLIENT_INC})

# Boost 1.74's Asio uses std::exchange without including <utility>, which C++20 with g++ 12 no longer
# drags in; every target that includes Asio links this instead of Boost::headers.
add_library(quorvane_asio INTERFACE)
target_link_libraries(quorvane_asio INTERFACE Boost::headers Threads::Threads)
target_compile_options(quorvane_asio INTERFACE -include utility)

if(QUORVANE_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(QUORVANE_BENCH)
  find_package(benchmark REQUIRED)
endif()

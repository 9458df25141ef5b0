# The dependencies of the Windows build, from the prefix scripts/build-windows.sh fills
# (OMBRIX_WINDOWS_PREFIX), under the target names the Linux build gets from its packages.
# Everything is linked statically: the program carries no DLL but Windows' own.
if(NOT OMBRIX_WINDOWS_PREFIX)
  message(FATAL_ERROR "OMBRIX_WINDOWS_PREFIX is not set: build through scripts/build-windows.sh")
endif()
set(win_include "${OMBRIX_WINDOWS_PREFIX}/include")

find_package(CURL REQUIRED CONFIG)
find_package(re2 REQUIRED CONFIG)
set(OPENSSL_ROOT_DIR "${OMBRIX_WINDOWS_PREFIX}")
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
# Static OpenSSL calls into Windows' sockets and certificate store.
foreach(target OpenSSL::Crypto OpenSSL::SSL)
  set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32)
endforeach()

# fmt, spdlog (over that fmt) and cpp-httplib as the libraries Debian's packages make;
# json is header-only there too.
find_package(fmt REQUIRED CONFIG)
find_package(spdlog REQUIRED CONFIG)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${win_include}")
add_library(PkgConfig::HTTPLIB STATIC IMPORTED)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES
  IMPORTED_LOCATION "${OMBRIX_WINDOWS_PREFIX}/lib/libhttplib.a"
  INTERFACE_INCLUDE_DIRECTORIES "${win_include}")
# As Debian's package builds it: with TLS (the tests' local HTTPS servers).
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
add_library(PkgConfig::RE2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)

# One program file: no MinGW runtime DLL to ship or to find.
add_link_options(-static)
# Windows 10 is the oldest the program supports; the wide-character API throughout.
add_compile_definitions(_WIN32_WINNT=0x0A00 UNICODE _UNICODE)

# Every program gets the manifest that makes UTF-8 its code page (ombrix_windows_program).
enable_language(RC)
set(OMBRIX_WINDOWS_MANIFEST "${PROJECT_SOURCE_DIR}/packaging/windows/utf8_manifest.rc")
function(ombrix_windows_program target)
  target_sources(${target} PRIVATE "${OMBRIX_WINDOWS_MANIFEST}")
endfunction()

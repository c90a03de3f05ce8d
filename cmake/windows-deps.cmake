# The libraries of the Windows build, made by scripts/build-windows.sh under
# one prefix, under the names the Linux build gets from pkg-config.
set(SD_WIN_PREFIX ${SPROUTDESK_WINDOWS_PREFIX})
if(NOT EXISTS ${SD_WIN_PREFIX}/lib/libsqlite3.a)
  message(FATAL_ERROR "SPROUTDESK_WINDOWS_PREFIX must name the libraries scripts/build-windows.sh built")
endif()

function(sd_windows_library name)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${SD_WIN_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

sd_windows_library(PkgConfig::SQLITE ${SD_WIN_PREFIX}/lib/libsqlite3.a)
sd_windows_library(PkgConfig::HTTPLIB ws2_32 crypt32)
sd_windows_library(PkgConfig::XLSXWRITER ${SD_WIN_PREFIX}/lib/libxlsxwriter.a ${SD_WIN_PREFIX}/lib/libminizip.a z)
sd_windows_library(PkgConfig::MINIZIP ${SD_WIN_PREFIX}/lib/libminizip.a z)
sd_windows_library(PkgConfig::EXPAT ${SD_WIN_PREFIX}/lib/libexpat.a)
# A static expat: its functions are not imported from a DLL.
set_property(TARGET PkgConfig::EXPAT PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
sd_windows_library(PkgConfig::CRYPT ${SD_WIN_PREFIX}/lib/libcrypt.a)
# SHA-256 and random bytes come from the system's CNG.
sd_windows_library(PkgConfig::LIBCRYPTO bcrypt)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${SD_WIN_PREFIX}/headers)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${SD_WIN_PREFIX}/headers
  INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00;WIN32_LEAN_AND_MEAN;NOMINMAX"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock;advapi32")

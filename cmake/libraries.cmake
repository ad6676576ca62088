# The project's libraries, one per layer; each is the sources of its folders.
set(QZ_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

function(qz_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  qz_sources(srcs ${ARG_DIRS})
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QZ_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${QZ_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

if(WIN32)
  set(QZ_SYSTEM_LIBS ole32 uuid shell32 user32 advapi32 winhttp shlwapi)
else()
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  set(QZ_SYSTEM_LIBS CURL::libcurl OpenSSL::Crypto dl)
endif()

qz_library(qz_fft DIRS sdk/fft)
qz_library(qz_vst3 DIRS sdk/vst3 DEPS Threads::Threads ${QZ_SYSTEM_LIBS})
qz_library(qz_engine DIRS engine DEPS qz_fft)
qz_library(qz_plugin DIRS core editor editor/webview presets update
           DEPS qz_engine qz_vst3 qz_json)

# The update server: a setting of the build.
set(QZ_UPDATE_HOST "update.varnosslab.com" CACHE STRING "Host name of the update server")
set(QZ_UPDATE_PORT 443 CACHE STRING "Port of the update server")
set(QZ_UPDATE_PATH "/api/version?product=" CACHE STRING "Path of the version request, before the product key")
set_property(SOURCE ${QZ_ROOT}/update/update_endpoint.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "QZ_UPDATE_HOST=\"${QZ_UPDATE_HOST}\"" "QZ_UPDATE_PORT=${QZ_UPDATE_PORT}" "QZ_UPDATE_PATH=\"${QZ_UPDATE_PATH}\"")

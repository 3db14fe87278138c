# The Windows program: the server and its Windows socket layer, the read-only tool list and
# the few helpers they include. No engine, no Clipper2, no library tests. Statically linked,
# so that it needs no DLL beyond those Windows ships.

set(BV_WINDOWS_SOURCES
  ${CMAKE_SOURCE_DIR}/server/platform/relay.cpp
  ${CMAKE_SOURCE_DIR}/server/platform/socket_rules.cpp
  ${CMAKE_SOURCE_DIR}/server/platform/windows_socket.cpp
  ${CMAKE_SOURCE_DIR}/agent/read_only_tools.cpp
  ${CMAKE_SOURCE_DIR}/agent/tool_images.cpp
  ${CMAKE_SOURCE_DIR}/board/json_depth.cpp
  ${CMAKE_SOURCE_DIR}/board/text.cpp)
file(GLOB bv_windows_server CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/*.cpp)
list(FILTER bv_windows_server EXCLUDE REGEX "/main\\.cpp$")
list(APPEND BV_WINDOWS_SOURCES ${bv_windows_server})

# The JSON library is header-only: its folder is copied into the build tree, since adding
# the host's include folder would hide the cross compiler's own C headers.
find_path(BV_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT BV_HOST_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found (scripts/deps.sh installs nlohmann-json3-dev)")
endif()
set(bv_json_include ${CMAKE_BINARY_DIR}/json-include)
file(COPY ${BV_HOST_JSON_INCLUDE}/nlohmann DESTINATION ${bv_json_include})

add_compile_options(-Wall -Wextra -ffp-contract=off)

add_library(bv_windows STATIC ${BV_WINDOWS_SOURCES})
target_include_directories(bv_windows PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(bv_windows SYSTEM PUBLIC ${bv_json_include})
find_package(Threads REQUIRED)
target_link_libraries(bv_windows PUBLIC ws2_32 Threads::Threads)
target_link_options(bv_windows PUBLIC -static -static-libgcc -static-libstdc++)
target_precompile_headers(bv_windows PRIVATE <nlohmann/json.hpp> <string> <vector> <map> <memory> <functional>)

add_executable(bv-mcp-server ${CMAKE_SOURCE_DIR}/server/main.cpp)
target_link_libraries(bv-mcp-server PRIVATE bv_windows)

# For the tests under wine only, never shipped: the same program whose relay opens a
# loopback TCP connection in place of the Unix-domain socket that wine lacks.
if(BV_BUILD_TESTS)
  add_executable(bv-tcp-relay-probe ${CMAKE_SOURCE_DIR}/tests/windows/tcp_relay_probe.cpp)
  target_link_libraries(bv-tcp-relay-probe PRIVATE bv_windows)
endif()
if(BV_BUILD_TESTS)
  add_executable(bv-env-run ${CMAKE_SOURCE_DIR}/tests/windows/env_run.cpp)
  target_link_options(bv-env-run PRIVATE -static -static-libgcc -static-libstdc++)
endif()

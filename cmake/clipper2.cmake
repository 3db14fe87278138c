# Clipper2's C++ sources are fetched by scripts/fetch-clipper2.sh into a cache outside the tree
# and built here as a static library. CLIPPER2_DIR may point at an existing Clipper2Lib folder.
if(NOT CLIPPER2_DIR)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-clipper2.sh
                  OUTPUT_VARIABLE CLIPPER2_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE clipper2_rc)
  if(NOT clipper2_rc EQUAL 0 OR NOT EXISTS "${CLIPPER2_DIR}/include/clipper2/clipper.h")
    message(FATAL_ERROR "Clipper2 could not be fetched; run scripts/fetch-clipper2.sh to see why.")
  endif()
  set(CLIPPER2_DIR "${CLIPPER2_DIR}" CACHE PATH "Clipper2Lib folder" FORCE)
endif()
file(GLOB clipper2_srcs ${CLIPPER2_DIR}/src/*.cpp)
add_library(bv_clipper2 STATIC ${clipper2_srcs})
target_include_directories(bv_clipper2 SYSTEM PUBLIC ${CLIPPER2_DIR}/include)
target_compile_options(bv_clipper2 PRIVATE -w)
set_target_properties(bv_clipper2 PROPERTIES POSITION_INDEPENDENT_CODE ON)

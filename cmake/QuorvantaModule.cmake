# Helpers shared by every module's CMakeLists.txt.
#
#   quorvanta_library(<target> [DEPS <targets or libraries>...] [PRIVATE_DEPS ...])
#       One static library from the *.cpp files of the calling folder.
#   quorvanta_executable(<target> [DEPS ...])
#       One executable from the *.cpp files of the calling folder; in
#       sanitizer builds with the leak suppressions of tests/lsan.supp
#       compiled in (program_sanitizer_defaults.cpp).
#   quorvanta_warnings(<target>)
#       Our warning set (warnings are errors on our own code only).

set(QV_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(quorvanta_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  # GCC 12's optimiser reports false buffer overlaps, overflows and
  # uninitialised reads inside libstdc++'s own std::string, std::optional and
  # std::variant code at -O2 (GCC bugs 105651, 106199 and friends). Optimised
  # builds leave these five checks off so a clean build prints nothing; the
  # dev preset (-O1) keeps them on, and every warning is an error there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread
        -Wno-array-bounds -Wno-maybe-uninitialized>)
  endif()
endfunction()

function(quorvanta_sanitize target)
  if(QV_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  # The fuzz preset builds every library a fuzz target links with the same
  # checks as the target itself, so that a fault inside a reader stops the
  # run where it happens, not only in the harness.
  if(QV_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

function(_quorvanta_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

function(quorvanta_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  else()
    _quorvanta_sources(sources)
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${QV_ROOT})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    quorvanta_warnings(${target})
    quorvanta_sanitize(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${QV_ROOT})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# SLOW_UNWIND marks a program whose work runs under librsvg: in a sanitizer
# build it records allocation stacks with the slow unwinder (see
# cmake/slow_unwind_sanitizer_options.cpp).
function(quorvanta_executable target)
  cmake_parse_arguments(ARG "SLOW_UNWIND" "" "DEPS;SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${QV_ROOT})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  quorvanta_warnings(${target})
  quorvanta_sanitize(${target})
  if(QV_SANITIZE)
    if(NOT TARGET quorvanta_program_sanitizer_defaults)
      add_library(quorvanta_program_sanitizer_defaults OBJECT ${QV_ROOT}/cmake/program_sanitizer_defaults.cpp)
      quorvanta_embed(quorvanta_program_sanitizer_defaults qv_lsan_suppressions ${QV_ROOT}/tests/lsan.supp)
      quorvanta_warnings(quorvanta_program_sanitizer_defaults)
    endif()
    target_link_libraries(${target} PRIVATE quorvanta_program_sanitizer_defaults)
    if(ARG_SLOW_UNWIND)
      target_sources(${target} PRIVATE ${QV_ROOT}/cmake/slow_unwind_sanitizer_options.cpp)
    endif()
  endif()
endfunction()

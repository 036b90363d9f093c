# Compiler settings shared by every target: warnings, ccache and the sanitizer builds.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
  -Woverloaded-virtual -Wimplicit-fallthrough)

# Line tables are enough for stack traces, sanitizer reports and profiles, and
# cost a fraction of full debug information in this template-heavy code.
option(QUILLORA_FULL_DEBUG_INFO "RelWithDebInfo with full debug information (-g) instead of line tables (-g1)" OFF)
if(NOT QUILLORA_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

if(QUILLORA_SANITIZE)
  # -Og keeps the instrumented tests fast without the cost of -O2 code generation.
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" "\\1-Og\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUILLORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLORA_FUZZ needs clang (libFuzzer): configure with CC=clang-16 CXX=clang++-16")
  endif()
  # Coverage for libFuzzer in every library; the fuzz targets alone link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUILLORA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Asio's std::atomic reference count drops its last reference with a release
  # decrement and a separate acquire fence; ThreadSanitizer does not model
  # fences and reports the delete of a shared executor target as racing with
  # the other thread's decrement. Without std::atomic, Asio counts with
  # boost::detail::atomic_count, whose acquire-release decrement it does model.
  add_compile_definitions(BOOST_ASIO_DISABLE_STD_ATOMIC)
endif()

# Asio: no deprecated interfaces, and one shared definition of the coroutine support.
add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_HAS_CO_AWAIT)
# Asio and Beast in separate-compilation mode: their non-template code is built
# once in external/boost, never inline in every file that includes them.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)

# mold links the large test executables several times faster than ld.bfd.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
endif()

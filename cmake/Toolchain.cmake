# Compiler launcher, warnings and sanitizers shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Designated initialisers may leave members at their defaults.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(TAVLIK_WERROR)
  add_compile_options(-Werror)
endif()

if(TAVLIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# GCC 12 needs coroutines switched on explicitly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fcoroutines)
endif()

# Build time: line tables are enough for the stack traces of a release build
# (full debug info costs a quarter of the compile time). Test code is built
# lighter still (see tavlik_add_test).
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)
# For tests, tools and benchmarks' own sources under RelWithDebInfo.
set(TAVLIK_TEST_CODE_OPTIONS $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)

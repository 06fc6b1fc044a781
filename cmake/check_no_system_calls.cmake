# Checks that a library makes no system call: every function and object its
# own objects use from outside the library is one of the C++ language
# runtime's (exceptions, allocation, the standard library's strings and
# containers) or one of the C library's functions below, which only compute
# or allocate memory. Anything else (open, read, write, poll, sigaction,
# ioctl, fcntl, exit, stdio, getenv, clocks, threads, streams) fails the
# check, with its name.
#
#   cmake -DNM=nm -DLIBRARY=libtrijam_services.a -P check_no_system_calls.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "usage: cmake -DNM=nm -DLIBRARY=library.a -P check_no_system_calls.cmake")
endif()

# The C library's functions that reach no host: memory moves and compares,
# formatting into a buffer, the allocator, and the checked variants that a
# hardened build uses instead of some of them.
set(allowed_c_functions
    memchr memcmp memcpy memmove memset strlen snprintf malloc free
    __memcpy_chk __memmove_chk __memset_chk __snprintf_chk __stack_chk_fail)
# The language runtime and what the compiler's instrumentation calls.
set(allowed_patterns
    "^std::" "^operator new" "^operator delete" "^typeinfo for std::"
    "^vtable for std::" "^vtable for __cxxabiv1::" "^__cxa_" "^_Unwind_"
    "^__gxx_personality_v0$" "^__dso_handle$" "^_GLOBAL_OFFSET_TABLE_$"
    "^__asan_" "^__ubsan_" "^__sanitizer_" "^__sancov_")
# Parts of the standard library that reach the host.
set(denied_std_pattern
    "ostream|istream|fstream|filebuf|ios_base|std::cout|std::cerr|std::clog|std::cin|filesystem|chrono|thread|mutex|condition_variable|random_device|locale|system_error|getenv")

execute_process(COMMAND ${NM} -P -C ${LIBRARY}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${LIBRARY} failed: ${errors}")
endif()

# nm -P lists each symbol as "NAME TYPE [VALUE SIZE]"; a demangled name may
# hold blanks, the type is one letter.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(defined "")
set(used "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.+) ([A-Za-z])( [0-9a-f]*)?( [0-9a-f]*)? *$")
    set(name "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2 STREQUAL "U" OR CMAKE_MATCH_2 STREQUAL "w")
      list(APPEND used "${name}")
    else()
      list(APPEND defined "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES used)

set(offending "")
set(outside 0)
foreach(name IN LISTS used)
  if(name IN_LIST defined)
    continue()
  endif()
  math(EXPR outside "${outside} + 1")
  if(name IN_LIST allowed_c_functions)
    continue()
  endif()
  set(allowed FALSE)
  foreach(pattern IN LISTS allowed_patterns)
    if(name MATCHES "${pattern}")
      set(allowed TRUE)
      break()
    endif()
  endforeach()
  if(allowed AND name MATCHES "^std::" AND name MATCHES "${denied_std_pattern}")
    set(allowed FALSE)
  endif()
  if(NOT allowed)
    list(APPEND offending "${name}")
  endif()
endforeach()

if(outside EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} uses nothing from outside: is it the right library?")
endif()
if(offending)
  foreach(name IN LISTS offending)
    message(NOTICE "may make a system call: ${name}")
  endforeach()
  list(LENGTH offending count)
  message(FATAL_ERROR "${LIBRARY} uses ${count} names that may make a system call")
endif()
message(STATUS "${LIBRARY}: ${outside} names from outside, none that makes a system call")

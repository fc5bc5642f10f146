# SPDX-License-Identifier: GPL-3.0-or-later
cmake_minimum_required(VERSION 3.20)
# The plug-ins call the C runtime's double-precision sin, cos, atan2, log10
# and pow and round the result to single precision; those results agree
# between glibc and the Windows runtimes. The single-precision variants
# (sinf, atan2f, log10f, ...) differ between them in up to 8 % of the
# arguments tried, so no library may call them.
#   cmake -DNM=nm -DFILES=a.so,b.so -P CheckNoSingleMath.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(single sinf cosf sincosf tanf asinf acosf atanf atan2f expf exp2f exp10f logf log2f log10f powf)
set(failed FALSE)
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${NM} -D --undefined-only ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} -D --undefined-only ${file} failed (${rc})")
  endif()
  string(REGEX MATCHALL "U [A-Za-z0-9_]+" undefined "${dump}")
  list(TRANSFORM undefined REPLACE "^U " "")
  set(found "")
  foreach(name IN LISTS undefined)
    if(name IN_LIST single)
      list(APPEND found ${name})
    endif()
  endforeach()
  if(found)
    message(SEND_ERROR "${file} calls the single-precision math functions ${found}")
    set(failed TRUE)
  endif()
  message(STATUS "${file}: math imports checked")
endforeach()
if(failed)
  message(FATAL_ERROR "single-precision math in a library")
endif()

# Writes a C++ source that holds the GC runtime library texts as raw string
# literals, so that the compiler carries them inside itself.
#   -DOUT=<generated .cpp>  -DGC=<gc.te> -DGCVEC=<gcvec.te> -DGCMAP=<gcmap.te>
set(delim "tesk_gc_text")
set(body "")
foreach(part GC GCVEC GCMAP)
  file(READ "${${part}}" text)
  string(FIND "${text}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${${part}} contains the raw string delimiter")
  endif()
  string(APPEND body "    R\"${delim}(${text})${delim}\"\n")
  string(LENGTH "${text}" len_${part})
endforeach()
math(EXPR first_len "${len_GC}")
math(EXPR whole_len "${len_GC} + ${len_GCVEC} + ${len_GCMAP}")
file(WRITE "${OUT}.tmp"
"// Generated from lib/gc/gc.te, lib/gc/gcvec.te and lib/gc/gcmap.te; do not edit.
#include \"driver/runtime_text.h\"

namespace tesk {

const char kGcRuntimeText[] =
${body};
const u64 kGcRuntimeCoreLen = ${first_len};
const u64 kGcRuntimeWholeLen = ${whole_len};

}  // namespace tesk
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

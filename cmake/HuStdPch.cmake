include_guard(GLOBAL)

# hu_std_pch(target...): the targets' C++ units take the precompiled standard headers of
# tools/pch. A target with a precompiled header of its own (the two of tools/pch among them),
# or marked HU_NO_STD_PCH (built with exception, sanitizer or target options GCC cannot reuse
# the header under), is left as it is.
function(hu_std_pch)
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL INTERFACE_LIBRARY OR type STREQUAL UTILITY)
      continue()
    endif()
    get_target_property(skip ${target} HU_NO_STD_PCH)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(skip OR own OR reused)
      continue()
    endif()
    if(type STREQUAL EXECUTABLE)
      target_precompile_headers(${target} REUSE_FROM hu_std_pch_pie)
    else()
      target_precompile_headers(${target} REUSE_FROM hu_std_pch_pic)
    endif()
    # With the headers precompiled GCC 12 inlines std::string's concatenations further, and
    # its -Warray-bounds and -Wstringop-overflow then take the string's own copies for
    # overflows of its small buffer (writing 17 bytes into a region of size 16; offset 32 out
    # of [0, 32]): that version's known false positives, in eight units here.
    target_compile_options(${target} PRIVATE
      $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds;-Wno-stringop-overflow>)
  endforeach()
endfunction()

# holvik_plugin_library(NAME SOURCES a.c b.c [INCLUDE dir])
# A media plug-in: a shared library lib<NAME>.so that exports only what it
# marks with KVR_EXPORT, built on the plug-in convention header.
function(holvik_plugin_library name)
  cmake_parse_arguments(P "" "" "SOURCES;INCLUDE" ${ARGN})
  add_library(${name} SHARED ${P_SOURCES})
  set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC kvr_plugin_convention)
  if(P_INCLUDE)
    target_include_directories(${name} PUBLIC ${P_INCLUDE})
  endif()
  holvik_fuzz_instrument(${name})
endfunction()

# Compiles the demuxers' shared buffered file module
# (plugins/demux/common/fio) into a plug-in library, where its names stay
# hidden. HOST_MEMORY: it copies through the host's memory functions, for a
# library that imports none of the C library's.
function(holvik_plugin_shared_fio name)
  cmake_parse_arguments(F "HOST_MEMORY" "" "" ${ARGN})
  set(dir ${CMAKE_SOURCE_DIR}/plugins/demux/common/fio)
  target_sources(${name} PRIVATE ${dir}/kvr_fio.c)
  target_include_directories(${name} PRIVATE ${dir})
  if(F_HOST_MEMORY)
    target_compile_definitions(${name} PRIVATE KVR_FIO_HOST_MEMORY=1)
  endif()
endfunction()

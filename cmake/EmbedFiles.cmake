# Turns every file under a folder into a byte array compiled into the program, so the
# page is served from memory and never read from disk at run time. After the folder,
# EXTRA pairs of a name in the page and a file made at build time:
#   ombrix_embed_folder(target folder EXTRA assets/x.js ${CMAKE_CURRENT_BINARY_DIR}/x.js)
function(ombrix_embed_folder target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXTRA")
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  set(extra "")
  set(extra_files "")
  list(LENGTH arg_EXTRA count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET arg_EXTRA ${i} name)
      list(GET arg_EXTRA ${j} path)
      list(APPEND extra "${name}|${path}")
      list(APPEND extra_files "${path}")
    endforeach()
  endif()
  string(REPLACE ";" "^" extra "${extra}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_files.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUT=${out} "-DEXTRA=${extra}"
            -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake"
    DEPENDS ${files} ${extra_files} "${PROJECT_SOURCE_DIR}/cmake/EmbedFilesScript.cmake"
    COMMENT "Embedding ${folder}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

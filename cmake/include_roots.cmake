# Includes are spelled from the repository's root ("platform/core/log.h"), but no target sees
# the whole tree: each library is seen through an include root of its own in the build tree,
# a folder that holds only a link to the library's folder (or to single headers) under the
# path the includes spell. A target finds the headers of the libraries it links and no others,
# so an include that climbs the chain fails to compile (docs/architecture.md).
set(AK_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include")

# ak_include_root(TARGET [PATH...]): TARGET's users see PATH... (relative to the repository's
# root; the target's own folder when none is given) and nothing else of the tree.
function(ak_include_root target)
  set(paths ${ARGN})
  if(NOT paths)
    file(RELATIVE_PATH own "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(paths "${own}")
  endif()
  set(root "${AK_INCLUDE_ROOTS}/${target}")
  foreach(path IN LISTS paths)
    if(NOT EXISTS "${CMAKE_SOURCE_DIR}/${path}")
      message(FATAL_ERROR "ak_include_root(${target}): ${path} is not in the tree")
    endif()
    get_filename_component(parent "${root}/${path}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${path}" "${root}/${path}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# Run by CPack on the staged files before it builds the packages: moves them
# to where Debian's tools look for them. Each package is staged in a directory
# of its own, so the files are found by name at any depth.
function(plyx_staged out name parent)
  file(GLOB_RECURSE found LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${name}")
  list(FILTER found INCLUDE REGEX "/${parent}/${name}$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

plyx_staged(staged_zsh _plyx share/zsh/site-functions)
foreach(file IN LISTS staged_zsh)
  get_filename_component(zsh_dir "${file}" DIRECTORY)
  get_filename_component(share_zsh "${zsh_dir}" DIRECTORY)
  file(MAKE_DIRECTORY "${share_zsh}/vendor-completions")
  file(RENAME "${file}" "${share_zsh}/vendor-completions/_plyx")
  file(REMOVE_RECURSE "${zsh_dir}")
endforeach()

plyx_staged(staged_man plyx.1 share/man/man1)
foreach(file IN LISTS staged_man)
  # -n: no name or time stamp inside, so the package builds reproducibly.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

# Run by CPack on the staged files before it builds the package: moves them to
# where Debian's tools look for them.
file(GLOB_RECURSE staged_zsh LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/zsh/site-functions/_plyx")
foreach(file IN LISTS staged_zsh)
  get_filename_component(zsh_dir "${file}" DIRECTORY)
  get_filename_component(share_zsh "${zsh_dir}" DIRECTORY)
  file(MAKE_DIRECTORY "${share_zsh}/vendor-completions")
  file(RENAME "${file}" "${share_zsh}/vendor-completions/_plyx")
  file(REMOVE_RECURSE "${zsh_dir}")
endforeach()

file(GLOB_RECURSE staged_man LIST_DIRECTORIES false
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/plyx.1")
foreach(file IN LISTS staged_man)
  # -n: no name or time stamp inside, so the package builds reproducibly.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
